// Files and folders of a test: where the programs and fixtures are, bytes in and out,
// temporary folders, and what changed below a folder.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

namespace testsupport {

// Folder of the running test program, trailing backslash. Setup.exe,
// VerBridge.dll and the helper programs are built into the same folder.
std::wstring BinDir();
// %SETUP_TEST_DATA% with a trailing backslash; empty when the variable is not set.
std::wstring TestDataDir();
// TestDataDir() + name: a fixture made at build time, e.g. L"corvia39.msi".
std::wstring FixturePath(const std::wstring& name);
// An environment variable of the test program; empty when it is not set.
std::wstring Environment(const wchar_t* name);

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& text);  // UTF-8
std::vector<std::string> Narrow(const std::vector<std::wstring>& texts);

// Creates missing parent folders and replaces the file, read-only or not.
bool WriteBytes(const std::wstring& path, const std::string& bytes);
// Empty when the file is missing or cannot be read. Opens with full sharing, so
// a log still held by a running program can be read.
std::string ReadBytes(const std::wstring& path);
// Creates a folder and its missing parents; true when it exists afterwards.
bool CreateFolders(const std::wstring& folder);
// Removes a file or a folder with everything in it (read-only files too).
// True when nothing is left at the path, also when nothing was there.
bool DeleteTree(const std::wstring& path);
// A file (not a folder) is at the path.
bool IsFile(const std::wstring& path);

// Every file and folder below folder, by path relative to it: attributes, size and bytes,
// so that two snapshots differ when anything below it was added, removed or changed.
std::map<std::wstring, std::string> SnapshotFiles(const std::wstring& folder);
// The paths whose entries differ between two snapshots: changed, added or removed, in order.
std::vector<std::string> ChangedPaths(const std::map<std::wstring, std::string>& before,
                                      const std::map<std::wstring, std::string>& after);
// Files below folder whose names end with suffix (relative paths), e.g. temporaries left behind.
std::vector<std::string> FilesEndingWith(const std::wstring& folder, const std::wstring& suffix);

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

// Points TMP and TEMP at a fresh folder for the life of the scope, so that the log
// of a driver under test lands there, and puts the old values back afterwards.
// Points TMP and TEMP at folder for the life of the scope, for this process and the programs
// it starts, and puts the old values back afterwards.
class TempVariablesScope {
public:
    explicit TempVariablesScope(const std::wstring& folder);
    ~TempVariablesScope();
    TempVariablesScope(const TempVariablesScope&) = delete;
    TempVariablesScope& operator=(const TempVariablesScope&) = delete;

private:
    std::wstring m_oldTmp, m_oldTemp;
    bool m_hadTmp, m_hadTemp;
};

class TempFolderScope {
public:
    explicit TempFolderScope(const std::wstring& prefix = L"log");
    TempFolderScope(const TempFolderScope&) = delete;
    TempFolderScope& operator=(const TempFolderScope&) = delete;

    const std::wstring& Path() const { return m_dir.Path(); }
    std::wstring LogPath() const { return m_dir.Path() + L"PatchInstaller.Log"; }
    std::vector<std::string> LogLines() const;  // time stamps checked and removed
    // The lines logged since the last call: what one step wrote.
    std::vector<std::string> NewLogLines();

private:
    TempDir m_dir;
    TempVariablesScope m_variables;
    size_t m_seen = 0;
};

}  // namespace testsupport
