// explain: one log file read and explained, as the command does it.
#pragma once

#include "ExplainRun.h"
#include "Output.h"

// Explains the log at path into out (errors to its error stream), reusing explainer (whose
// messages are loaded). False when the file is no log to explain: missing, unreadable, empty,
// UTF-16, or without a line of Setup.exe's.
bool ExplainLogFile(Output& out, Explainer& explainer, const wchar_t* path, bool json);
