// Processes: a program kept running (or ended) for a test, what a process snapshot shows, how
// a child splits its command line, how Wine loads a DLL for a program; and this process's own
// handles, standard output and COM.
#pragma once

#include "FileSystem.h"
#include "Registry.h"

#include <windows.h>
#include <objbase.h>

#include <string>
#include <vector>

namespace testsupport {

// A command line split into its arguments by the system's rules (CommandLineToArgvW), in
// UTF-8: what a child that takes them so was started with.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// Ends every running program started from path (letter case aside), as Task Manager would;
// false when none was running.
bool EndProgram(const std::wstring& path);

// sleeper.exe copied under exeName into its own TempDir and started; it is
// visible in a process snapshot when the constructor returns. Terminated and
// waited for on destruction.
class RunningProgram {
public:
    explicit RunningProgram(const std::wstring& exeName);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;
    DWORD ProcessId() const;
    const std::wstring& Path() const;
private:
    TempDir m_dir;  // declared first: removed only after the process has ended
    std::wstring m_path;
    HANDLE m_process = nullptr;
    DWORD m_pid = 0;
};

// True when a process with this exe file name (case-insensitive, no folder) is in
// a process snapshot; pid, when given, must match too.
bool IsProcessRunning(const std::wstring& exeName, DWORD pid = 0);

// Under Wine: the load order of one DLL for the programs of one exe name, e.g.
// WineDllOverride(L"loadlib.exe", L"msi") lets loadlib.exe load an msi.dll that
// lies beside it instead of Wine's builtin one. Wine takes WINEDLLOVERRIDES of a
// child from the Unix environment the first Wine process started with, never
// from the environment block given to CreateProcessW, so the override is set in
// HKCU\Software\Wine\AppDefaults\<exe>\DllOverrides for the life of the object
// and the earlier value restored afterwards. Every program of that name in the
// prefix sees it meanwhile. Throws std::runtime_error when it cannot be set.
class WineDllOverride {
public:
    WineDllOverride(const std::wstring& exeName, const std::wstring& dll,
                    const std::wstring& order = L"native,builtin");
private:
    RegistryValueScope m_value;
};

// Open handles of this process. Wine's GetProcessHandleCount answers 0, so there they
// are counted one by one.
size_t HandleCount();

// Sends this process's standard output to NUL while in scope: VerBridge traces every
// call there, and thousands of its lines say nothing in a test's output. The C runtime's
// stdout (where GoogleTest reports) is not affected.
class QuietStdout {
public:
    QuietStdout();
    ~QuietStdout();
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    HANDLE m_saved;
    HANDLE m_null;
};

// COM for the calling thread, as the program's entry point has it.
class ComScope {
public:
    ComScope() { CoInitialize(nullptr); }
    ~ComScope() { CoUninitialize(); }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
};

}  // namespace testsupport
