// Fixture installation media: a folder with Setup.exe and VerBridge.dll, a catalogue,
// stand-ins for the programs Setup starts, and market files made with openssl.
#pragma once

#include "Boxes.h"
#include "FileSystem.h"

#include <string>
#include <vector>

namespace testsupport {

// Where a medium's stand-ins lie: MsiExec.Exe beside Setup.exe is found before the system's,
// and the installer stub of a full-installation medium.
const wchar_t kMsiExec[] = L"MsiExec.Exe";
const wchar_t kStub[] = L"Files\\_isstub.exe";

// A catalogue (Markets.xml) for productCode, with exe Corvia and the lists given.
std::string Catalogue(const std::string& productCode, const std::string& lists = "",
                      const std::string& productName = "Corvia");

// A market file made with openssl at build time (v1.2.3, big_v1.2.4, corrupt...): its
// path, and its bytes (empty when the fixtures were not built).
std::wstring MarketFixturePath(const std::wstring& name);
std::string MarketFixture(const std::wstring& name);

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

}  // namespace testsupport
