// explain's output: the runs of a log as text for a technician, or as one JSON document
// {"runs": [...]}, the last run first.
#pragma once

#include "ExplainRun.h"
#include "Output.h"

struct LogSummary {
    const wchar_t* path;
    unsigned long runs;       // all runs of the log
    unsigned long lines;
    bool endsInZeros;         // the file ends in zero bytes: the machine went down as it was written
    unsigned long long zeroBytes;
};

void PrintExplanation(Output& out, const Explainer& explainer, const LogSummary& log, bool json);
