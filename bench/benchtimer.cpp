// Times whole programs from the Windows side, run in turn (A B A B ..., or A B C D A B C D
// ...), so that Wine's own process start-up is in every figure alike and a shared
// machine's drift hits all of them:
//   benchtimer.exe <cycles> <warm-up cycles> <results file>
//                  { <reset from> <reset to> <exit code> <command line> }...
// Before each run (outside the timed span) every file of its <reset from> is copied over
// <reset to>, so that every run finds the same installed files; "-" for no reset. Each
// child gets NUL for its standard handles, as a program started without a console.
// Results, one line per cycle: "cycle <ms>... <exit code>...", with " unexpected" at the
// end when an exit code is not the one expected (the run is timed all the same).
#include "Results.h"

#include <windows.h>
#include <strsafe.h>

#include <cstdarg>
#include <cwchar>

namespace {

const size_t kPathChars = 1024;

bool ResetFolder(const wchar_t* from, const wchar_t* to)
{
    if (lstrcmpW(from, L"-") == 0)
        return true;
    wchar_t pattern[kPathChars];
    if (FAILED(StringCchPrintfW(pattern, kPathChars, L"%s\\*", from)))
        return false;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern, &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    bool ok = true;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        wchar_t source[kPathChars], target[kPathChars];
        if (FAILED(StringCchPrintfW(source, kPathChars, L"%s\\%s", from, found.cFileName)) ||
            FAILED(StringCchPrintfW(target, kPathChars, L"%s\\%s", to, found.cFileName))) {
            ok = false;
            continue;
        }
        SetFileAttributesW(target, FILE_ATTRIBUTE_NORMAL);
        ok = CopyFileW(source, target, FALSE) && ok;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return ok;
}

// Milliseconds from start to exit of one run, and its exit code; negative when it did
// not start or did not end within ten minutes.
double TimeRun(const wchar_t* commandLine, HANDLE nul, long& exitCode)
{
    wchar_t line[4 * kPathChars];
    if (FAILED(StringCchCopyW(line, ARRAYSIZE(line), commandLine)))
        return -1.0;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = nul;
    startup.hStdError = nul;
    PROCESS_INFORMATION process = {};
    LARGE_INTEGER start, end, frequency;
    QueryPerformanceCounter(&start);
    if (!CreateProcessW(nullptr, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        return -1.0;
    const DWORD waited = WaitForSingleObject(process.hProcess, 10 * 60 * 1000);
    QueryPerformanceCounter(&end);
    QueryPerformanceFrequency(&frequency);
    DWORD code = 0;
    if (waited != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 1);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    exitCode = static_cast<long>(code);
    if (waited != WAIT_OBJECT_0)
        return -2.0;
    return static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}


} // namespace

int wmain(int argc, wchar_t** argv)
{
    const int kMaxPrograms = 8;
    const int programs = (argc - 4) / 4;
    if (argc < 8 || (argc - 4) % 4 != 0 || programs > kMaxPrograms)
        return 2;
    const int cycles = static_cast<int>(std::wcstol(argv[1], nullptr, 10));
    const int warmups = static_cast<int>(std::wcstol(argv[2], nullptr, 10));
    // A desktop user for the whole measurement: Wine closes its desktop process a second
    // after the last user leaves and starts it again for the next program, which would
    // put that start into whichever run comes next.
    GetDesktopWindow();
    HANDLE results = CreateFileW(argv[3], GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (results == INVALID_HANDLE_VALUE)
        return 2;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);

    for (int cycle = -warmups; cycle < cycles; ++cycle) {
        double ms[kMaxPrograms];
        long codes[kMaxPrograms];
        bool unexpected = false;
        for (int k = 0; k < programs; ++k) {
            wchar_t** program = argv + 4 + 4 * k;
            if (!ResetFolder(program[0], program[1]))
                WriteLine(results, "reset failed\n");
            codes[k] = 0;
            ms[k] = TimeRun(program[3], nul, codes[k]);
            unexpected = unexpected || codes[k] != std::wcstol(program[2], nullptr, 10);
        }
        if (cycle < 0)
            continue;
        for (int k = 0; k < programs; ++k)
            WriteLine(results, k == 0 ? "cycle %.3f" : " %.3f", ms[k]);
        for (int k = 0; k < programs; ++k)
            WriteLine(results, " %ld", codes[k]);
        WriteLine(results, unexpected ? " unexpected\n" : "\n");
    }
    if (nul != INVALID_HANDLE_VALUE)
        CloseHandle(nul);
    CloseHandle(results);
    return 0;
}
