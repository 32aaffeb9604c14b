// Times whole programs from the Windows side, A and B alternating, so that Wine's own
// process start-up is in both figures alike and a shared machine's drift hits both:
//   benchtimer.exe <pairs> <warm-up pairs> <results file> <reset from> <reset to>
//                  <A exit code> <A command line> <B exit code> <B command line>
// Before every run (outside the timed span) each file of <reset from> is copied over
// <reset to>, so that every run finds the same installed files; "-" for no reset.
// Each child gets NUL for its standard handles, as a program started without a console.
// Results, one line per pair: "pair <A ms> <B ms> <A exit code> <B exit code>"; a run
// whose exit code is not the expected one is still timed, and the line says so.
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

void WriteLine(HANDLE file, const char* format, ...)
{
    char line[256];
    va_list arguments;
    va_start(arguments, format);
    const HRESULT formatted = StringCchVPrintfA(line, sizeof line, format, arguments);
    va_end(arguments);
    size_t length = 0;
    if (FAILED(formatted) || FAILED(StringCchLengthA(line, sizeof line, &length)))
        return;
    DWORD written = 0;
    WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 10)
        return 2;
    const int pairs = static_cast<int>(std::wcstol(argv[1], nullptr, 10));
    const int warmups = static_cast<int>(std::wcstol(argv[2], nullptr, 10));
    const wchar_t* resetFrom = argv[4];
    const wchar_t* resetTo = argv[5];
    const long expected[2] = {std::wcstol(argv[6], nullptr, 10), std::wcstol(argv[8], nullptr, 10)};
    const wchar_t* commands[2] = {argv[7], argv[9]};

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

    for (int pair = -warmups; pair < pairs; ++pair) {
        double ms[2];
        long codes[2] = {0, 0};
        for (int side = 0; side < 2; ++side) {
            if (!ResetFolder(resetFrom, resetTo))
                WriteLine(results, "reset failed\r\n");
            ms[side] = TimeRun(commands[side], nul, codes[side]);
        }
        if (pair < 0)
            continue;
        WriteLine(results, "pair %.3f %.3f %ld %ld%s\r\n", ms[0], ms[1], codes[0], codes[1],
                  codes[0] != expected[0] || codes[1] != expected[1] ? " unexpected" : "");
    }
    if (nul != INVALID_HANDLE_VALUE)
        CloseHandle(nul);
    CloseHandle(results);
    return 0;
}
