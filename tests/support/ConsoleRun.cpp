/*
 * Runs a child program with its standard output and error sent to files in a temporary folder, or
 * fully detached. It polls the child every 20 ms to record its peak pagefile usage until it ends
 * or the timeout passes, then reads the captured files back. RunConsole does the whole sequence in
 * order: it closes the parent's copies of the inheritable handles right after the start, and reads
 * the files only once the process has ended. RunMediaTool and FolderArgument build command lines
 * for it.
 */
#include "ConsoleRun.h"

#include "TestSupport.h"

#include <psapi.h>

namespace testsupport {

namespace {

// An inheritable handle of a new file in dir, for a child's standard stream.
HANDLE StreamFile(const std::wstring& path)
{
    // The TRUE inherit flag lets the child receive this handle when CreateProcessW is called with
    // handle inheritance on; CREATE_ALWAYS empties any earlier file of that name.
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

std::vector<std::string> ConsoleRun::OutLines() const
{
    std::vector<std::string> lines;
    size_t start = 0;
    // Splits at each CR LF pair, e.g. "a\r\nb" gives "a" and "b", while "a\r\n" gives only "a",
    // with no empty last line; a lone LF stays inside its line, and an empty out gives no lines.
    for (size_t end; (end = out.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(out.substr(start, end - start));
    if (start < out.size())
        lines.push_back(out.substr(start));
    return lines;
}

ConsoleRun RunConsole(const std::wstring& commandLine, Streams streams, DWORD timeoutMs)
{
    ConsoleRun run;
    // The TempDir deletes out.txt and error.txt when this function returns, so their bytes are
    // copied into run before that.
    TempDir files(L"con");
    const std::wstring outPath = files.Path() + L"out.txt";
    const std::wstring errorPath = files.Path() + L"error.txt";
    const bool captured = streams == Streams::Captured;
    HANDLE out = captured ? StreamFile(outPath) : INVALID_HANDLE_VALUE;
    HANDLE error = captured ? StreamFile(errorPath) : INVALID_HANDLE_VALUE;
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    // Standard input is the NUL device, so a child that reads input sees end of file at once
    // instead of waiting.
    HANDLE input = captured ? CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                          OPEN_EXISTING, 0, nullptr)
                            : INVALID_HANDLE_VALUE;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    if (captured) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = input;
        startup.hStdOutput = out;
        startup.hStdError = error;
    }
    PROCESS_INFORMATION process = {};
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    // When capture is asked for but either file could not be created, no process is started and
    // started stays false.
    run.started = (!captured || (out != INVALID_HANDLE_VALUE && error != INVALID_HANDLE_VALUE)) &&
                  CreateProcessW(nullptr, line.data(), nullptr, nullptr, captured ? TRUE : FALSE,
                                 captured ? CREATE_NO_WINDOW : DETACHED_PROCESS, nullptr, nullptr, &startup, &process);
    // The parent's copies are closed whether or not the start succeeded; the child holds its own
    // inherited copies.
    for (HANDLE handle : {out, error, input}) {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
    if (!run.started)
        return run;
    // Its memory is looked at while it runs: once it has ended the system may no longer tell.
    const DWORD start = GetTickCount();
    DWORD waited = WAIT_TIMEOUT;
    // Polls in 20 ms steps rather than waiting once, so the memory counters are sampled while the
    // process still exists; unsigned subtraction keeps the elapsed time right across a
    // GetTickCount wraparound.
    while (waited == WAIT_TIMEOUT && GetTickCount() - start < timeoutMs) {
        waited = WaitForSingleObject(process.hProcess, 20);
        PROCESS_MEMORY_COUNTERS memory = {};
        memory.cb = sizeof(memory);
        if (waited == WAIT_TIMEOUT && GetProcessMemoryInfo(process.hProcess, &memory, sizeof(memory)) &&
            memory.PeakPagefileUsage > run.peakMemory)
            run.peakMemory = memory.PeakPagefileUsage;
    }
    // Both a timeout and WAIT_FAILED end the child; the INFINITE wait makes sure it has gone
    // before its files are read.
    if (waited != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
        run.exitCode = -1;
    } else {
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        // Going through LONG makes 0xFFFFFFF9 come back as -7 rather than a large positive number.
        run.exitCode = static_cast<long>(static_cast<LONG>(code));
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (captured) {
        run.out = ReadBytes(outPath);
        run.error = ReadBytes(errorPath);
    }
    return run;
}

ConsoleRun RunMediaTool(const std::wstring& arguments)
{
    // BinDir ends in a backslash, so the program's full path is quoted whole and the arguments
    // follow after one space.
    return RunConsole(L"\"" + BinDir() + L"MediaTool.exe\" " + arguments);
}

std::wstring FolderArgument(const std::wstring& folder)
{
    std::wstring bare = folder;
    // Only one trailing backslash is removed.
    if (!bare.empty() && bare.back() == L'\\')
        bare.pop_back();
    return L"\"" + bare + L"\"";
}

}  // namespace testsupport
