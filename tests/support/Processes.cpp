/*
 * Process helpers for tests. IsProcessRunning and EndProgram scan a Toolhelp process snapshot.
 * EndProgram then checks each candidate's first module path, so only the program at the given path
 * is terminated. RunningProgram starts a copy of sleeper.exe under a chosen name, waits until a
 * snapshot shows it, and terminates it on destruction. WineDllOverride sets a per-program DLL load
 * order in Wine's registry, HandleCount counts this process's open handles, and QuietStdout sends
 * standard output to NUL for its lifetime.
 */
#include "Processes.h"

#include "Internal.h"

#include <shellapi.h>
#include <tlhelp32.h>

#include <cwchar>
#include <vector>

namespace testsupport {

using internal::CopyOrThrow;
using internal::Fail;
using internal::Handle;

bool IsProcessRunning(const std::wstring& exeName, DWORD pid)
{
    Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.Valid())
        return false;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry)) {
        // A pid of 0 matches any process, so only the name decides.
        if (pid != 0 && entry.th32ProcessID != pid)
            continue;
        // The name after the last backslash is compared case-insensitively, so entries with or
        // without a folder both match.
        const wchar_t* name = wcsrchr(entry.szExeFile, L'\\');
        name = name ? name + 1 : entry.szExeFile;
        if (lstrcmpiW(name, exeName.c_str()) == 0)
            return true;
    }
    return false;
}

std::vector<std::string> SplitCommandLine(const std::string& commandLine)
{
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(Widen(commandLine).c_str(), &count);
    std::vector<std::string> split;
    // A null result from CommandLineToArgvW gives an empty vector.
    for (int i = 0; arguments != nullptr && i < count; ++i)
        split.push_back(Narrow(arguments[i]));
    LocalFree(arguments);
    return split;
}

bool EndProgram(const std::wstring& path)
{
    // Without a backslash, find_last_of gives npos, and npos + 1 is 0, so the whole path is taken
    // as the name.
    const std::wstring exeName = path.substr(path.find_last_of(L'\\') + 1);
    std::vector<DWORD> candidates;
    {
        Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
        PROCESSENTRY32W entry = {};
        entry.dwSize = sizeof(entry);
        for (BOOL more = snapshot.Valid() && Process32FirstW(snapshot.Get(), &entry); more;
             more = Process32NextW(snapshot.Get(), &entry)) {
            if (lstrcmpiW(entry.szExeFile, exeName.c_str()) == 0)
                candidates.push_back(entry.th32ProcessID);
        }
    }
    bool ended = false;
    for (DWORD pid : candidates) {
        // The first module of a process is its program.
        Handle modules(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid));
        MODULEENTRY32W module = {};
        module.dwSize = sizeof(module);
        // A process of the same name started from another folder fails this comparison and keeps
        // running.
        if (!modules.Valid() || !Module32FirstW(modules.Get(), &module) ||
            lstrcmpiW(module.szExePath, path.c_str()) != 0)
            continue;
        Handle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
        if (process.Valid() && TerminateProcess(process.Get(), 0)) {
            // ended becomes true once TerminateProcess succeeds, even if the ten-second wait runs
            // out.
            WaitForSingleObject(process.Get(), 10000);
            ended = true;
        }
    }
    return ended;
}

RunningProgram::RunningProgram(const std::wstring& exeName) : m_dir(L"r"), m_path(m_dir.Path() + exeName)
{
    CopyOrThrow(BinDir() + L"sleeper.exe", m_path);
    std::wstring commandLine = L"\"" + m_path + L"\"";
    // CreateProcessW needs a writable, zero-terminated command line.
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        Fail(L"cannot start " + m_path);
    // Only the process handle is kept, for the destructor.
    CloseHandle(info.hThread);
    m_process = info.hProcess;
    m_pid = info.dwProcessId;
    // The name shows in a snapshot only once the process has initialised.
    for (int attempt = 0; attempt < 200 && !IsProcessRunning(exeName, m_pid); ++attempt)
        Sleep(25);
}

RunningProgram::~RunningProgram()
{
    if (m_process) {
        // Terminates the process and waits up to ten seconds before closing the handle.
        TerminateProcess(m_process, 0);
        WaitForSingleObject(m_process, 10000);
        CloseHandle(m_process);
    }
}

DWORD RunningProgram::ProcessId() const
{
    return m_pid;
}

const std::wstring& RunningProgram::Path() const
{
    return m_path;
}

WineDllOverride::WineDllOverride(const std::wstring& exeName, const std::wstring& dll, const std::wstring& order)
    : m_value(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\" + exeName + L"\\DllOverrides", dll)
{
    // The value, named after dll, goes under
    // HKCU\Software\Wine\AppDefaults\<exeName>\DllOverrides; a failed write stops the test.
    if (!m_value.SetString(order))
        Fail(L"cannot set the load order of " + dll + L" for " + exeName);
}

size_t HandleCount()
{
    // Not declared for the Windows version this project targets; looked up instead.
    using Fn = BOOL(WINAPI*)(HANDLE, PDWORD);
    // The pointer is static, so the lookup happens once per process.
    static const Fn fn = reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetProcessHandleCount")));
    DWORD reported = 0;
    // A reported count of 0 is taken as no answer, and the handle table is probed instead.
    if (fn != nullptr && fn(GetCurrentProcess(), &reported) && reported != 0)
        return reported;
    // Handle values are multiples of 4, and a new handle takes the lowest free one, so
    // the open ones sit near the bottom of the table, leaked ones on top of them. Under
    // Wine every probe is a server call: the count stops 1024 free values above the
    // highest open handle instead of walking the whole range.
    const ULONG_PTR kGap = 4 * 1024;
    size_t count = 0;
    ULONG_PTR highest = 0;
    // With handles at 4, 8 and 12, highest ends at 12, and probing stops once value passes 12 +
    // 4096. The range never goes past 0x1000000.
    for (ULONG_PTR value = 4; value < 0x1000000 && value <= highest + kGap; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            ++count;
            highest = value;
        }
    }
    return count;
}

// m_saved is read in the initializer, before the constructor body swaps in NUL.
QuietStdout::QuietStdout() : m_saved(GetStdHandle(STD_OUTPUT_HANDLE))
{
    m_null = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                         nullptr);
    if (m_null != INVALID_HANDLE_VALUE)
        SetStdHandle(STD_OUTPUT_HANDLE, m_null);
}

QuietStdout::~QuietStdout()
{
    // The saved handle is restored even when NUL could not be opened; in that case the handle
    // never changed.
    SetStdHandle(STD_OUTPUT_HANDLE, m_saved);
    if (m_null != INVALID_HANDLE_VALUE)
        CloseHandle(m_null);
}

}  // namespace testsupport
