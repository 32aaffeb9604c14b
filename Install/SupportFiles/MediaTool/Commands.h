// MediaTool's commands. Each takes the arguments after its name and returns the exit code.
#pragma once

#include "Output.h"

// Exit codes shared by the commands; check and version give 1 its own meaning.
const int kToolSuccess = 0;
const int kToolFailed = 1; // check: warnings only; version: a file without a version; else: not done
const int kToolUsage = 2;  // a wrong command or argument (check: also errors found; explain: no log)

int CheckCommand(Output& out, int argc, wchar_t** argv);
int PlanCommand(Output& out, int argc, wchar_t** argv);
int ExplainCommand(Output& out, int argc, wchar_t** argv);
int VersionCommand(Output& out, int argc, wchar_t** argv);
int DecryptCommand(Output& out, int argc, wchar_t** argv);
int EncryptCommand(Output& out, int argc, wchar_t** argv);
