// The rows of the decision in MediaTool's words: plan says which row a run would take, explain
// which one a run took.
#pragma once

#include "Decision.h"

const wchar_t* RowName(DecisionRow row);
