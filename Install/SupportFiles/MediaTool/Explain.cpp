// explain: a customer's log read back. For each run it says what the run was started with, what it
// found and decided, what became of each step and each market file, where it failed, why, and
// what a technician does about it, and the exit code it ended with.
#include "Explain.h"

#include "Commands.h"
#include "ExplainReport.h"
#include "MarketFile.h"

#include <memory>

namespace {

// The component after the first of these folders in path (letter case aside), into name.
bool NameAfter(const wchar_t* path, const wchar_t* folder, wchar_t (&name)[kTextSize])
{
    const size_t length = wcslen(folder);
    for (const wchar_t* p = path; *p != L'\0'; ++p) {
        if (_wcsnicmp(p, folder, length) != 0)
            continue;
        const wchar_t* start = p + length;
        const wchar_t* end = wcschr(start, L'\\');
        if (end == nullptr || end == start)
            return false;
        // The component alone: the copy is cut where it ends.
        TextCopyCut(name, static_cast<size_t>(end - start) + 1 < kTextSize ? static_cast<size_t>(end - start) + 1
                                                                            : kTextSize,
                    start);
        return true;
    }
    return false;
}

// Who ran the run, as the log's place tells: a log in a user's temporary folder is that user's
// run's; one in Windows' own temporary folder a service's (the system account's, as a deployment
// tool runs it). Empty when the place tells nothing (the fallback log, a copy elsewhere).
void AccountOf(const wchar_t* logPath, wchar_t (&account)[kTextSize])
{
    account[0] = L'\0';
    wchar_t path[kTextSize] = {};
    const DWORD length = GetFullPathNameW(logPath, kTextSize, path, nullptr);
    if (length == 0 || length >= kTextSize)
        return;
    CharLowerBuffW(path, length);
    if (wcsstr(path, L"\\windows\\temp\\") != nullptr) {
        TextCopy(account, L"a service's, most likely the system account's (the log lies in Windows' own temporary "
                          L"folder)");
        return;
    }
    if (wcsstr(path, L"\\temp\\") == nullptr)
        return;
    wchar_t name[kTextSize] = {};
    if (NameAfter(path, L"\\users\\", name) || NameAfter(path, L"\\documents and settings\\", name))
        TextFormatCut(account, L"the user '%ls' (the log lies in that user's temporary folder)", name);
}

} // namespace

int ExplainCommand(Output& out, int argc, wchar_t** argv)
{
    const wchar_t* path = nullptr;
    bool json = false;
    for (int i = 0; i < argc; ++i) {
        if (EqualsNoCase(argv[i], L"--json")) {
            json = true;
        } else if (path == nullptr) {
            path = argv[i];
        } else {
            out.Error(L"MediaTool explain: one log at a time (MediaTool explain --help).");
            return kToolUsage;
        }
    }
    if (path == nullptr) {
        out.Error(L"MediaTool explain: name the log (MediaTool explain --help).");
        return kToolUsage;
    }
    Explainer explainer;
    explainer.Load(GetModuleHandleW(nullptr));
    return ExplainLogFile(out, explainer, path, json) ? kToolSuccess : kToolUsage;
}

bool ExplainLogFile(Output& out, Explainer& explainer, const wchar_t* path, bool json)
{
    explainer.Reset();
    LogReader reader;
    DWORD error = ERROR_SUCCESS;
    if (!reader.Open(path, error)) {
        MarketFailure why;
        why.SetError(L"", error);
        out.Error(L"MediaTool explain: %ls cannot be read: %ls", path, why.text);
        return false;
    }
    if (reader.Utf16()) {
        out.Error(L"MediaTool explain: %ls is UTF-16 text, which Setup.exe never writes (was it saved again by an "
                  L"editor?): explain the log as Setup.exe left it.",
                  path);
        return false;
    }

    wchar_t account[kTextSize] = {};
    AccountOf(path, account);
    explainer.SetAccount(account);
    const std::unique_ptr<LogEntry> entry(new LogEntry); // large: on the heap
    while (reader.Next(*entry))
        explainer.Add(*entry);
    explainer.Finish();

    if (reader.ReadError() != ERROR_SUCCESS) {
        MarketFailure why;
        why.SetError(L"", reader.ReadError());
        out.Error(L"MediaTool explain: %ls could not be read to its end (%ls); what was read follows.", path, why.text);
    }
    if (reader.Bytes() == 0) {
        out.Error(L"MediaTool explain: %ls is empty: no run wrote to it.", path);
        return false;
    }
    if (explainer.Runs() == 0) {
        out.Error(L"MediaTool explain: %ls is no log of Setup.exe: none of its %lu lines is a text Setup.exe writes.",
                  path, reader.Lines());
        return false;
    }
    const LogSummary summary = {path, explainer.Runs(), reader.Lines(), reader.EndsInZeros(), reader.ZeroBytes()};
    PrintExplanation(out, explainer, summary, json);
    return true;
}
