#include "CheckReport.h"

#include "Commands.h"

#include <stdlib.h>

namespace {

// check's exit codes: clean, warnings only, errors (the code of a usage error too).
const int kCheckClean = kToolSuccess;
const int kCheckWarnings = kToolFailed;
const int kCheckErrors = kToolUsage;

// A quote is the first sentence: up to the full stop before a blank.
size_t FirstSentenceLength(const wchar_t* text)
{
    const wchar_t* end = wcsstr(text, L". ");
    return end != nullptr ? static_cast<size_t>(end - text) : wcslen(text);
}

// A row's text with its placeholders filled, cut at the end of filled. A placeholder is one
// character between braces; anything else in braces ("{...}", a GUID's form) is text.
void Fill(const wchar_t* text, const FindingRow& row, std::initializer_list<const wchar_t*> values,
          wchar_t (&filled)[kPhraseSize])
{
    size_t length = 0;
    const auto put = [&](const wchar_t* piece, size_t pieceLength) {
        for (size_t i = 0; i < pieceLength && length + 1 < kPhraseSize; ++i)
            filled[length++] = piece[i];
    };
    wchar_t exitCode[16] = {};
    TextBuilder(exitCode).Format(L"%d", CodeOf(row.exitCode));
    for (const wchar_t* p = text; *p != L'\0'; ++p) {
        const bool braced = p[0] == L'{' && p[1] != L'\0' && p[2] == L'}';
        const bool digit = p[1] >= L'0' && p[1] <= L'9';
        const size_t index = digit ? static_cast<size_t>(p[1] - L'0') : 0;
        if (braced && p[1] == L'q' && row.quoted != nullptr) {
            put(row.quoted, FirstSentenceLength(row.quoted));
        } else if (braced && digit && index == 0) {
            put(exitCode, wcslen(exitCode));
        } else if (braced && digit && index <= values.size()) {
            const wchar_t* value = values.begin()[index - 1];
            put(value, wcslen(value));
        } else {
            put(p, 1);
            continue;
        }
        p += 2;
    }
    filled[length] = L'\0';
}

} // namespace

Phrase::Phrase(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    TextFormatCutV(text, kPhraseSize, format, args);
    va_end(args);
}

Report::Report(Output& out, bool json, const wchar_t* medium)
    : m_out(out), m_json(json), m_medium(medium), m_errors(0), m_warnings(0), m_pending(false), m_finding()
{
    if (m_json) {
        wchar_t escaped[3 * kTextSize];
        JsonString(m_medium, escaped, _countof(escaped));
        const wchar_t* pieces[] = {L"{\"medium\": ", escaped, L", \"findings\": ["};
        m_out.Pieces(pieces, _countof(pieces));
    }
}

void Report::Add(FindingId id, const wchar_t* file, std::initializer_list<const wchar_t*> values)
{
    const FindingRow& row = RowOf(id);
    if (row.severity == Severity::Error)
        ++m_errors;
    else
        ++m_warnings;
    // A JSON object is printed once the next one shows whether a comma follows it.
    if (m_pending)
        Print(true);
    m_finding.severity = row.severity;
    TextCopyCut(m_finding.file, Relative(file));
    Fill(row.problem, row, values, m_finding.problem);
    Fill(row.effect, row, values, m_finding.effect);
    Fill(row.fix, row, values, m_finding.fix);
    m_pending = true;
    if (!m_json) {
        Print(false);
        m_pending = false;
    }
}

int Report::End()
{
    if (m_json) {
        if (m_pending)
            Print(false);
        m_out.Format(L"], \"errors\": %lu, \"warnings\": %lu}", m_errors, m_warnings);
    } else {
        m_out.Format(L"Summary: %lu error%ls, %lu warning%ls in %ls", m_errors, m_errors == 1 ? L"" : L"s",
                     m_warnings, m_warnings == 1 ? L"" : L"s", m_medium);
    }
    return m_errors != 0 ? kCheckErrors : (m_warnings != 0 ? kCheckWarnings : kCheckClean);
}

const wchar_t* Report::Relative(const wchar_t* path) const
{
    const size_t length = wcslen(m_medium);
    if (length != 0 && wcslen(path) > length && wcsncmp(path, m_medium, length) == 0)
        return path + length;
    return path;
}

void Report::Print(bool comma)
{
    const wchar_t* severity = m_finding.severity == Severity::Error ? L"error" : L"warning";
    if (!m_json) {
        const wchar_t* pieces[] = {severity,           L": ",          m_finding.file, L": ", m_finding.problem,
                                   L" | Setup.exe: ", m_finding.effect, L" | Fix: ",     m_finding.fix};
        m_out.Pieces(pieces, _countof(pieces));
        return;
    }
    // Room for every character escaped as \uXXXX would be six times the text; a text of
    // control characters is cut instead, and still ends as a string.
    wchar_t file[3 * kTextSize];
    wchar_t problem[3 * kPhraseSize];
    wchar_t effect[3 * kPhraseSize];
    wchar_t fix[3 * kPhraseSize];
    JsonString(m_finding.file, file, _countof(file));
    JsonString(m_finding.problem, problem, _countof(problem));
    JsonString(m_finding.effect, effect, _countof(effect));
    JsonString(m_finding.fix, fix, _countof(fix));
    const wchar_t* pieces[] = {L"  {\"severity\": \"", severity, L"\", \"file\": ", file,
                               L", \"problem\": ", problem, L", \"effect\": ", effect,
                               L", \"fix\": ", fix, comma ? L"}," : L"}"};
    m_out.Pieces(pieces, _countof(pieces));
}
