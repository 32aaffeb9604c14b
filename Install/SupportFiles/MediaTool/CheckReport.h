// check's report: each finding's row filled with its values and printed as it comes, one line
// each or one JSON document, then counted into the summary and the exit code.
#pragma once

#include "CheckFindings.h"
#include "Output.h"
#include "Text.h"

#include <initializer_list>

// A finding's text may quote catalogue values and a reader's reason; a longer one is cut.
const size_t kPhraseSize = 2048;

// A value for a finding formatted on the spot (a label, a number); a longer one is cut.
struct Phrase {
    wchar_t text[kPhraseSize];

    explicit Phrase(const wchar_t* format, ...);
    operator const wchar_t*() const { return text; }
};

class Report {
public:
    // The medium's folder: a file below it is shown relative to it.
    Report(Output& out, bool json, const wchar_t* medium);
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    // The finding of that row about file, its placeholders {1} to {9} filled with values.
    void Add(FindingId id, const wchar_t* file, std::initializer_list<const wchar_t*> values = {});
    // The summary, and check's exit code: 0 clean, 1 warnings only, 2 errors.
    int End();

private:
    const wchar_t* Relative(const wchar_t* path) const;
    void Print(bool comma);

    Output& m_out;
    bool m_json;
    const wchar_t* m_medium;
    unsigned long m_errors;
    unsigned long m_warnings;
    bool m_pending; // a JSON object waits to learn whether a comma follows it
    struct {
        Severity severity;
        wchar_t file[kTextSize];
        wchar_t problem[kPhraseSize];
        wchar_t effect[kPhraseSize];
        wchar_t fix[kPhraseSize];
    } m_finding;
};
