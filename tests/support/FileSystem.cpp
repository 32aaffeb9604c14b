/*
 * Provides the file, path, text and environment helpers of the test support: UTF-8 and UTF-16
 * conversion, byte reads and writes that create missing folders, recursive deletion with retries,
 * folder snapshots for finding changes, and temporary folders. TempDir makes a uniquely named
 * folder and removes it on destruction. TempVariablesScope points TMP and TEMP at a folder and
 * puts the old values back; TempFolderScope combines the two. Failures that cannot be reported by
 * a return value throw std::runtime_error through Fail, which adds the system's text for the last
 * error.
 */
#include "FileSystem.h"

#include "Internal.h"
#include "LogLines.h"

#include <algorithm>
#include <cwchar>
#include <stdexcept>

namespace testsupport {

namespace internal {

std::wstring WithBackslash(std::wstring path)
{
    // Only a non-empty path gets a backslash, so an unset SETUP_TEST_DATA still gives an empty
    // TestDataDir.
    if (!path.empty() && path.back() != L'\\')
        path += L'\\';
    return path;
}

std::wstring Backslashed(std::wstring path)
{
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

namespace {

// The system's text for an error code in a language (0: the system's choice), without
// its line break.
std::wstring SystemText(DWORD code, DWORD language)
{
    wchar_t buffer[512] = {};
    // FormatMessageW returns the number of characters written, or 0 on failure, which gives an
    // empty string.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, language,
                             buffer, ARRAYSIZE(buffer), nullptr);
    // System texts end with CR LF and sometimes a space; all of these are stripped from the end.
    while (n > 0 && (buffer[n - 1] == L'\r' || buffer[n - 1] == L'\n' || buffer[n - 1] == L' '))
        buffer[--n] = 0;
    return std::wstring(buffer, n);
}

}  // namespace

void Fail(const std::wstring& what)
{
    // The error code is read first, before building the message can call anything that overwrites
    // it.
    const DWORD code = GetLastError();
    throw std::runtime_error(Narrow(what + L": " + SystemText(code, 0) + L" (" + std::to_wstring(code) + L")"));
}

void CopyOrThrow(const std::wstring& from, const std::wstring& to)
{
    size_t slash = to.find_last_of(L'\\');
    // The folder part of to is created first; a path with no backslash, or only a leading one, is
    // copied as it is. FALSE lets CopyFileW overwrite an existing target.
    if (slash != std::wstring::npos && slash > 0 && !CreateFolders(to.substr(0, slash)))
        Fail(L"cannot create the folder of " + to);
    if (!CopyFileW(from.c_str(), to.c_str(), FALSE))
        Fail(L"cannot copy " + from + L" to " + to);
}

}  // namespace internal

using internal::Fail;
using internal::Handle;
using internal::WithBackslash;

namespace {

std::wstring TempRoot()
{
    wchar_t buffer[MAX_PATH + 2] = {};
    DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
    // GetTempPathW returns the length without the null when it fits, or the size it needs when it
    // does not; 0 or anything above the buffer means no usable path.
    if (n == 0 || n > MAX_PATH + 1)
        throw std::runtime_error("GetTempPathW failed");
    return WithBackslash(buffer);
}

bool DeleteTreeOnce(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    // A missing path counts as already deleted. Read-only is cleared before deleting, since
    // DeleteFileW refuses read-only files.
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return true;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return DeleteFileW(path.c_str()) != FALSE;
    // A link to a folder is removed, never what it leads to.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return RemoveDirectoryW(path.c_str()) != FALSE;

    std::wstring folder = WithBackslash(path);
    bool ok = true;
    WIN32_FIND_DATAW found = {};
    HANDLE find = FindFirstFileW((folder + L"*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (wcscmp(found.cFileName, L".") == 0 || wcscmp(found.cFileName, L"..") == 0)
                continue;
            // The recursive call comes first in the && so every child is still tried after one
            // fails; a single locked file leaves ok false without stopping the rest.
            ok = DeleteTreeOnce(folder + found.cFileName) && ok;
        } while (FindNextFileW(find, &found));
        FindClose(find);
    }
    return RemoveDirectoryW(path.c_str()) != FALSE && ok;
}

void SnapshotInto(const std::wstring& folder, const std::wstring& rel, std::map<std::wstring, std::string>& files)
{
    WIN32_FIND_DATAW found = {};
    HANDLE find = FindFirstFileW((folder + rel + L"*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        if (wcscmp(found.cFileName, L".") == 0 || wcscmp(found.cFileName, L"..") == 0)
            continue;
        const std::wstring name = rel + found.cFileName;
        const bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // Attributes, the size from the directory entry and the full content all go into the
        // entry, so a change to any of them makes two snapshots differ; folders carry only their
        // attributes.
        std::string entry = "attributes " + std::to_string(found.dwFileAttributes);
        if (!isFolder) {
            const std::string bytes = ReadBytes(folder + name);
            // Joins the high and low 32-bit halves into one 64-bit size.
            const ULONGLONG size = (static_cast<ULONGLONG>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
            entry += ", size " + std::to_string(size) + ", " + std::to_string(bytes.size()) + " bytes read: " + bytes;
        }
        files[name] = entry;
        if (isFolder)
            SnapshotInto(folder, name + L"\\", files);
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

// The value of a variable, and whether it is set at all.
bool ReadVariable(const wchar_t* name, std::wstring& value)
{
    std::vector<wchar_t> buffer(256);
    for (;;) {
        // The error is cleared first because a variable set to an empty string also returns 0;
        // only ERROR_ENVVAR_NOT_FOUND tells an unset variable apart.
        SetLastError(ERROR_SUCCESS);
        const DWORD n = GetEnvironmentVariableW(name, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n < buffer.size()) {
            value.assign(buffer.data(), n);
            return n != 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
        }
        // A buffer that is too small makes the call return the size needed, null included; the
        // buffer grows to that and the call is repeated, since the value may change between calls.
        buffer.resize(n + 1);
    }
}

}  // namespace

// ---- Paths and text -------------------------------------------------------------

std::wstring BinDir()
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return std::wstring();
        // A result equal to the buffer size means the path was cut short, so the buffer doubles
        // and the call is tried again; 0 gives an empty string.
        if (n < buffer.size()) {
            std::wstring path(buffer.data(), n);
            return path.substr(0, path.find_last_of(L'\\') + 1);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::wstring TestDataDir()
{
    return WithBackslash(Environment(L"SETUP_TEST_DATA"));
}

std::wstring FixturePath(const std::wstring& name)
{
    return TestDataDir() + name;
}

std::wstring Environment(const wchar_t* name)
{
    std::wstring value;
    ReadVariable(name, value);
    return value;
}

std::wstring Widen(const std::string& utf8)
{
    if (utf8.empty())
        return std::wstring();
    // The first call measures and the second converts; a count of 0 or less gives an empty string.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0)
        return std::wstring();
    std::wstring text(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &text[0], n);
    return text;
}

std::string Narrow(const std::wstring& text)
{
    if (text.empty())
        return std::string();
    // Measure, then convert, as in Widen.
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return std::string();
    std::string utf8(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &utf8[0], n, nullptr, nullptr);
    return utf8;
}

std::vector<std::string> Narrow(const std::vector<std::wstring>& texts)
{
    std::vector<std::string> narrow;
    for (const std::wstring& text : texts)
        narrow.push_back(Narrow(text));
    return narrow;
}

// ---- Files ----------------------------------------------------------------------

bool WriteBytes(const std::wstring& path, const std::string& bytes)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    // Clearing read-only first lets CREATE_ALWAYS replace a read-only file.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    const auto create = [&path] {
        return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    };
    Handle file(create());
    // The folders are made only when missing (the fuzz runs write thousands of files).
    const DWORD error = GetLastError();
    const size_t slash = path.find_last_of(L'\\');
    // Folders are created and the open is retried only when the error from the first attempt says
    // the path is missing; any other failure, such as a sharing violation, returns false at once.
    if (!file.Valid() && (error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND) &&
        slash != std::wstring::npos && slash > 0 && CreateFolders(path.substr(0, slash)))
        file.Reset(create());
    if (!file.Valid())
        return false;
    size_t done = 0;
    while (done < bytes.size()) {
        // Writes at most 1 MiB per call so each count fits a DWORD; a write that reports 0 bytes
        // returns false rather than looping forever.
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 20));
        DWORD written = 0;
        if (!WriteFile(file.Get(), bytes.data() + done, chunk, &written, nullptr) || written == 0)
            return false;
        done += written;
    }
    return true;
}

std::string ReadBytes(const std::wstring& path)
{
    Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid())
        return std::string();
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    // Stops when ReadFile fails or reports 0 bytes, the end of file for this synchronous handle.
    while (ReadFile(file.Get(), buffer, sizeof(buffer), &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    return bytes;
}

bool CreateFolders(const std::wstring& path)
{
    std::wstring folder = path;
    // Trailing backslashes go, but the length never drops below 3, so "C:\" stays as it is.
    while (folder.size() > 3 && folder.back() == L'\\')
        folder.pop_back();
    // Skip the root ("C:\" or "\\server\share\"), then create each level in turn.
    size_t start = 0;
    if (folder.size() >= 2 && folder[1] == L':')
        start = 3;
    else if (folder.compare(0, 2, L"\\\\") == 0) {
        // For \\server\share\x, start lands on the backslash after share, so the share itself is
        // never created; \\server\share alone returns true without creating anything.
        size_t share = folder.find(L'\\', 2);
        start = share == std::wstring::npos ? folder.size() : folder.find(L'\\', share + 1);
        if (start == std::wstring::npos)
            return true;
    }
    // Each backslash and the end of the string mark one level, e.g. C:\a\b creates C:\a and then
    // C:\a\b; a level that already exists is passed over.
    for (size_t pos = start; pos <= folder.size(); ++pos) {
        if (pos != folder.size() && folder[pos] != L'\\')
            continue;
        std::wstring level = folder.substr(0, pos);
        if (level.empty() || level.back() == L':' || level.back() == L'\\')
            continue;
        if (!CreateDirectoryW(level.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    }
    // Success is judged by what is there afterwards, so a file standing at the path gives false.
    DWORD attributes = GetFileAttributesW(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DeleteTree(const std::wstring& path)
{
    std::wstring target = path;
    while (target.size() > 3 && target.back() == L'\\')
        target.pop_back();
    // A program that has just ended may keep its image open for a moment.
    for (int attempt = 0; attempt < 40; ++attempt) {
        if (DeleteTreeOnce(target))
            return true;
        Sleep(50);
    }
    // After the last try the result is still true if the path has gone meanwhile.
    return GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES;
}

bool IsFile(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::map<std::wstring, std::string> SnapshotFiles(const std::wstring& folder)
{
    std::map<std::wstring, std::string> files;
    SnapshotInto(WithBackslash(folder), std::wstring(), files);
    return files;
}

std::vector<std::string> ChangedPaths(const std::map<std::wstring, std::string>& before,
                                      const std::map<std::wstring, std::string>& after)
{
    std::vector<std::string> changed;
    for (const auto& file : before) {
        const auto now = after.find(file.first);
        if (now == after.end() || now->second != file.second)
            changed.push_back(Narrow(file.first));
    }
    for (const auto& file : after) {
        if (before.count(file.first) == 0)
            changed.push_back(Narrow(file.first));
    }
    std::sort(changed.begin(), changed.end());
    return changed;
}

std::vector<std::string> FilesEndingWith(const std::wstring& folder, const std::wstring& suffix)
{
    std::vector<std::string> found;
    // Snapshot entries include folders, so a folder whose name ends with suffix is listed too.
    for (const auto& file : SnapshotFiles(folder)) {
        const std::wstring& name = file.first;
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            found.push_back(Narrow(name));
    }
    return found;
}

std::string SystemMessage(DWORD code)
{
    // LANG_NEUTRAL with SUBLANG_DEFAULT asks for the text in the user's default language.
    return Narrow(internal::SystemText(code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT)));
}

// ---- Temporary folders ----------------------------------------------------------------

TempDir::TempDir(const std::wstring& prefix, const std::wstring& parent)
{
    // The counter is shared by every TempDir of the process and increased atomically, so two
    // folders made in the same tick still get different names; the process id keeps test programs
    // running side by side apart.
    static LONG counter = 0;
    std::wstring root = parent.empty() ? TempRoot() : WithBackslash(parent);
    // Its result is not checked here; CreateDirectoryW below reports any failure.
    CreateFolders(root);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring candidate = root + prefix + std::to_wstring(GetCurrentProcessId()) + L"_" +
                                 std::to_wstring(InterlockedIncrement(&counter)) + L"_" +
                                 std::to_wstring(GetTickCount() % 100000);
        if (CreateDirectoryW(candidate.c_str(), nullptr)) {
            m_path = candidate + L"\\";
            return;
        }
        // Only a name clash leads to another try; any other error throws with the system text, and
        // 100 clashes in a row throw as well.
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            Fail(L"cannot create " + candidate);
    }
    throw std::runtime_error("no unique temporary folder");
}

TempDir::~TempDir()
{
    // Whether the deletion succeeded is ignored here.
    DeleteTree(m_path);
}

const std::wstring& TempDir::Path() const
{
    return m_path;
}

TempVariablesScope::TempVariablesScope(const std::wstring& folder)
{
    // Whether each variable was set is kept, so the destructor removes a variable that was unset
    // before instead of leaving it empty.
    m_hadTmp = ReadVariable(L"TMP", m_oldTmp);
    m_hadTemp = ReadVariable(L"TEMP", m_oldTemp);
    SetEnvironmentVariableW(L"TMP", folder.c_str());
    SetEnvironmentVariableW(L"TEMP", folder.c_str());
}

TempVariablesScope::~TempVariablesScope()
{
    // A null value removes the variable.
    SetEnvironmentVariableW(L"TMP", m_hadTmp ? m_oldTmp.c_str() : nullptr);
    SetEnvironmentVariableW(L"TEMP", m_hadTemp ? m_oldTemp.c_str() : nullptr);
}

// m_dir is declared before m_variables, so the folder exists before TMP and TEMP point at it, and
// on destruction the variables are put back before the folder is removed.
TempFolderScope::TempFolderScope(const std::wstring& prefix) : m_dir(prefix), m_variables(m_dir.Path()) {}

std::vector<std::string> TempFolderScope::LogLines() const
{
    return ReadStampedLog(LogPath());
}

std::vector<std::string> TempFolderScope::NewLogLines()
{
    std::vector<std::string> lines = LogLines();
    const size_t seen = std::min(m_seen, lines.size());
    m_seen = lines.size();
    return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(seen), lines.end());
}

}  // namespace testsupport
