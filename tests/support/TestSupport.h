// Support for scenario tests: files and folders, fixture media, running a
// program while watching and answering the message boxes it shows, and products
// installed with Windows Installer.
#pragma once

#include "Registry.h"

#include <windows.h>
#include <msi.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

// A fixture that a build tool did not make skips the test on a developer's machine; under
// CI (the variable CI set) it fails it, so that a missing tool cannot pass unseen.
#define SKIP_OR_FAIL_UNDER_CI(reason)                                  \
    do {                                                               \
        if (GetEnvironmentVariableW(L"CI", nullptr, 0) != 0)           \
            FAIL() << (reason);                                        \
        GTEST_SKIP() << (reason);                                      \
    } while (0)

namespace testsupport {

// Folder of the running test program, trailing backslash. Setup.exe,
// VerBridge.dll and the helper programs are built into the same folder.
std::wstring BinDir();
// %SETUP_TEST_DATA% with a trailing backslash; empty when the variable is not set.
std::wstring TestDataDir();
// TestDataDir() + name: a fixture made at build time, e.g. L"corvia39.msi".
std::wstring FixturePath(const std::wstring& name);

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& text);  // UTF-8

// Creates missing parent folders and replaces the file.
bool WriteBytes(const std::wstring& path, const std::string& bytes);
// Empty when the file is missing or cannot be read. Opens with full sharing, so
// a log still held by a running program can be read.
std::string ReadBytes(const std::wstring& path);
// Removes a file or a folder with everything in it (read-only files too).
// True when nothing is left at the path, also when nothing was there.
bool DeleteTree(const std::wstring& path);

// Every file and folder below folder, by path relative to it: attributes, size and bytes,
// so that two snapshots differ when anything below it was added, removed or changed.
std::map<std::wstring, std::string> SnapshotFiles(const std::wstring& folder);

// The system's text for a Windows error code, without its line break (UTF-8).
std::string SystemMessage(DWORD code);

// A unique folder under %TEMP% (GetTempPathW), or under parent when one is given,
// removed with its contents on destruction.
class TempDir {
public:
    explicit TempDir(const std::wstring& prefix = L"t", const std::wstring& parent = std::wstring());
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::wstring& Path() const;  // trailing backslash
private:
    std::wstring m_path;
};

struct Box {
    std::wstring caption, text;
    std::vector<std::wstring> buttons;  // texts as shown, mnemonic '&' removed, in dialog order
    UINT icon = 0;  // MB_ICONERROR / MB_ICONWARNING / MB_ICONINFORMATION / MB_ICONQUESTION, 0 if none or unknown
    std::vector<int> buttonIds;  // control ids of the buttons, same order as buttons
};

struct LaunchOptions {
    // Variables set (or replaced) for the child on top of this process's environment;
    // a later entry for the same name wins.
    std::vector<std::pair<std::wstring, std::wstring>> env;
    // Button id to press for the 1st, 2nd, ... box (IDOK, IDYES, IDNO...); when
    // exhausted the box's first button is pressed.
    std::vector<int> answers;
    DWORD timeoutMs = 60000;  // the child is terminated after this; timedOut set
    // Called with each box once it has been read, before it is answered: the child
    // waits at its box meanwhile.
    std::function<void(const Box&)> onBox;
};

struct LaunchResult {
    bool started = false;
    bool timedOut = false;
    long exitCode = 0;  // signed: -7 stays -7
    std::vector<Box> boxes;
    DWORD startError = 0;  // GetLastError of CreateProcessW when not started
};

// Starts the command line and watches the child until it ends: every top-level
// dialog (#32770) of the child's process is recorded once and answered.
LaunchResult LaunchAndWatch(const std::wstring& commandLine, const LaunchOptions& options = {});

// Answers the message boxes of this process from a thread of its own, as a user would,
// for in-process tests of code that shows a box and waits for it.
class BoxAnswerer {
public:
    explicit BoxAnswerer(std::vector<int> answers);
    ~BoxAnswerer();  // stops the thread
    BoxAnswerer(const BoxAnswerer&) = delete;
    BoxAnswerer& operator=(const BoxAnswerer&) = delete;
    std::vector<Box> Boxes() const;  // those answered so far

private:
    static DWORD WINAPI Watch(void* self);
    std::vector<int> m_answers;
    std::vector<Box> m_boxes;
    mutable CRITICAL_SECTION m_lock;
    HANDLE m_stop;
    HANDLE m_thread;
};

// The file split at CR LF into lines (bytes as in the file); a final empty piece dropped.
std::vector<std::string> ReadLogLines(const std::wstring& path);
// "M/D H:M:S  text" -> "text". A line whose stamp is not exactly of that form
// comes back as "!bad stamp: " + line, so a comparison fails visibly.
std::string StripTimestamp(const std::string& line);

// A fixture installation medium in a fresh TempDir. Set-up failures (a file that
// cannot be copied or written) throw std::runtime_error, so the test stops with
// the reason instead of failing later for a confusing one.
class Medium {
public:
    // root\medium\ or root\Corvia Medium 1\ with Setup.exe and VerBridge.dll from
    // BinDir(); also root\tmp\, the run's temp folder. root is a TempDir under %TEMP%,
    // or under parent when one is given.
    explicit Medium(bool pathWithSpaces = false, const std::wstring& parent = std::wstring());
    Medium(const Medium&) = delete;
    Medium& operator=(const Medium&) = delete;

    const std::wstring& Dir() const;  // trailing backslash
    std::wstring SetupPath() const;   // Dir() + L"Setup.exe"
    std::wstring TempPath() const;    // root\tmp\ (trailing backslash)
    std::wstring LogPath() const;     // TempPath() + L"PatchInstaller.Log"

    // rel is relative to Dir(); '/' may be used for '\'.
    void MakeDir(const std::wstring& rel);
    void Write(const std::wstring& rel, const std::string& bytes);
    void CopyIn(const std::wstring& sourcePath, const std::wstring& rel);
    // stub.exe copied as rel, with its sidecar files (rel.exitcode, rel.sleep);
    // calls recorded by an earlier stub at rel are discarded.
    void AddStub(const std::wstring& rel, long exitCode = 0, DWORD sleepMs = 0);
    // Command lines the stub at rel recorded, in order.
    std::vector<std::wstring> StubCalls(const std::wstring& rel) const;

    // Runs "\"<SetupPath()>\" " + args (no trailing blank when args is empty) with
    // TMP and TEMP = TempPath(); TMP or TEMP given in options.env take precedence.
    LaunchResult Run(const std::wstring& args, LaunchOptions options = {}) const;
    // Later runs start Setup.exe from dir (trailing backslash), another view of Dir(),
    // such as a read-only mount of the same folder; the files are still written through Dir().
    void RunFrom(const std::wstring& dir);
    // ReadLogLines(LogPath()) with StripTimestamp applied.
    std::vector<std::string> LogLines() const;

private:
    std::wstring Full(const std::wstring& rel) const;
    TempDir m_root;
    std::wstring m_dir;
    std::wstring m_runDir;
};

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

// ---- Windows Installer ----------------------------------------------------------

// Runs the system's msiexec.exe with args (/i "x.msi" /qn) and returns its exit
// code; while another installation is running (1618) it tries again for up to a
// minute. Throws std::runtime_error when it cannot be started or runs for more
// than five minutes.
int MsiexecRun(const std::wstring& args);
// MsiQueryProductStateW: INSTALLSTATE_DEFAULT (5) when installed for this machine.
INSTALLSTATE ProductState(const std::wstring& productCode);
// MsiGetProductInfoW of an installed product ("PackageCode", "InstallLocation",
// "VersionString"...); empty when the product or the property is unknown.
std::wstring ProductInfo(const std::wstring& productCode, const std::wstring& property);
// The ProductCode property of a package file; throws std::runtime_error when the
// package cannot be read.
std::wstring PackageProductCode(const std::wstring& msiPath);

// A product installed from a package with msiexec /i "<msi>" /qn <properties> for
// the life of the object; properties such as INSTALLDIR="C:\A B\" are passed as
// they are. A copy left installed by an earlier test is removed first. Throws
// std::runtime_error (with msiexec's exit code) when the installation fails. On
// destruction the product is uninstalled, with the same properties, unless
// something else already did: Wine's msiexec does not find the files of a
// product installed into another INSTALLDIR unless it is told again.
class InstalledProduct {
public:
    explicit InstalledProduct(const std::wstring& msiPath, const std::wstring& properties = std::wstring());
    ~InstalledProduct();
    InstalledProduct(const InstalledProduct&) = delete;
    InstalledProduct& operator=(const InstalledProduct&) = delete;

    const std::wstring& ProductCode() const;  // "{...}" as in the package
    std::wstring PackageCode() const;         // chosen by the package's builder
    std::wstring InstallLocation() const;     // trailing backslash; empty when not reported
private:
    std::wstring m_productCode;
    std::wstring m_properties;
};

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

}  // namespace testsupport
