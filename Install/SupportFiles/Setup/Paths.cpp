#include "SetupDriver.h"

#include "LogTexts.h"
#include "Paths.h"

#include <shlobj.h>

namespace {

const wchar_t kFilesFolder[] = L"Files";
const wchar_t kPatchesFolder[] = L"Patches";
const wchar_t kCatalogue[] = L"Markets\\Markets.xml";
const wchar_t kPatchPattern[] = L"*.msp";

} // namespace

bool AppendBackslash(wchar_t* path, size_t pathSize)
{
    const size_t length = wcslen(path);
    if (length != 0 && path[length - 1] == L'\\')
        return true;
    if (length + 1 >= pathSize)
        return false;
    path[length] = L'\\';
    path[length + 1] = L'\0';
    return true;
}

bool JoinPath(wchar_t* dest, size_t destSize, const wchar_t* folder, const wchar_t* name)
{
    // Measured first: dest (which may be folder itself) is written once the whole is known to fit.
    const size_t folderLength = wcslen(folder);
    const size_t separator = folderLength == 0 || folder[folderLength - 1] != L'\\' ? 1 : 0;
    const size_t nameLength = wcslen(name);
    if (folderLength + separator + nameLength >= destSize)
        return false;
    MoveMemory(dest, folder, folderLength * sizeof(wchar_t));
    dest[folderLength] = L'\\'; // the name follows it, or takes its place
    MoveMemory(dest + folderLength + separator, name, (nameLength + 1) * sizeof(wchar_t));
    return true;
}

namespace {

// The path as the system resolves it; it only looks at the text, never at the disk.
bool FullPath(const wchar_t* path, wchar_t (&full)[kTextSize])
{
    const DWORD length = path[0] != L'\0' ? GetFullPathNameW(path, kTextSize, full, nullptr) : 0;
    if (length == 0 || length >= kTextSize) {
        full[0] = L'\0';
        return false;
    }
    return true;
}

} // namespace

bool ResolveLandingPlace(const wchar_t* root, const wchar_t* destination, wchar_t (&landing)[kTextSize],
                         bool& leavesRoot)
{
    leavesRoot = false;
    wchar_t folder[kTextSize] = {};
    if (!FullPath(destination, landing) || !FullPath(root, folder) || !AppendBackslash(folder)) {
        landing[0] = L'\0';
        return false;
    }
    // File names are compared as the file system compares them: letter case aside.
    wchar_t place[kTextSize] = {};
    TextCopy(place, landing);
    AppendBackslash(place); // the folder itself counts as inside
    const size_t folderLength = wcslen(folder);
    const size_t placeLength = wcslen(place);
    CharUpperBuffW(folder, static_cast<DWORD>(folderLength));
    CharUpperBuffW(place, static_cast<DWORD>(placeLength));
    leavesRoot = placeLength < folderLength || wcsncmp(place, folder, folderLength) != 0;
    return true;
}

bool IsExistingFolder(const wchar_t* path)
{
    if (path[0] == L'\0')
        return false;
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsExistingFile(const wchar_t* path)
{
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

void SetupDriver::InitPaths()
{
    ClearTexts();
    OpenLog();

    wchar_t programPath[kTextSize] = {};
    const DWORD length = GetModuleFileNameW(nullptr, programPath, kTextSize);
    if (length == 0 || length >= kTextSize) {
        // A cut path would point into some other folder; go on without a medium.
        programPath[0] = L'\0';
    } else {
        // The folders are derived from the long form even when started through an 8.3 path.
        wchar_t longPath[kTextSize] = {};
        const DWORD longLength = GetLongPathNameW(programPath, longPath, kTextSize);
        if (longLength != 0 && longLength < kTextSize)
            TextCopy(programPath, longPath);
    }
    InitPathsFrom(programPath);
}

void SetupDriver::InitPathsFrom(const wchar_t* programPath)
{
    // The medium is the folder of the program: everything up to its last backslash.
    TextCopy(m_szModuleDir, programPath);
    wchar_t* lastSeparator = wcsrchr(m_szModuleDir, L'\\');
    if (lastSeparator != nullptr)
        lastSeparator[1] = L'\0';
    else
        m_szModuleDir[0] = L'\0';

    if (m_szModuleDir[0] != L'\0') {
        if (!JoinPath(m_szSrcDir, m_szModuleDir, kFilesFolder) || !IsExistingFolder(m_szSrcDir))
            TextCopy(m_szSrcDir, m_szModuleDir);
        JoinPath(m_szPatchDir, m_szModuleDir, kPatchesFolder);
    }

    WriteLogFormat(kLongLine, kLogSourceFolder, m_szSrcDir);
    WriteLogFormat(kLongLine, kLogPatchFolder, m_szPatchDir);

    if (IsExistingFolder(m_szPatchDir)) {
        JoinPath(m_szMarketsXml, m_szPatchDir, kCatalogue);
        WriteLog(kLogPatchFolderFound);
        WriteLogFormat(kLongLine, kLogCatalogue, m_szMarketsXml);
        FindPatchFile();
        m_bPatchFolder = true;
    } else {
        WriteLog(kLogNoPatchFolder);
        if (m_szSrcDir[0] != L'\0')
            JoinPath(m_szMarketsXml, m_szSrcDir, kCatalogue);
        WriteLogFormat(kLongLine, kLogCatalogue, m_szMarketsXml);
    }

    const HRESULT hr = SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, nullptr,
                                        0, m_szCommonAppData);
    if (SUCCEEDED(hr)) {
        WriteLog(m_szCommonAppData);
    } else {
        m_szCommonAppData[0] = L'\0';
        WriteSystemError(static_cast<DWORD>(hr));
    }
}

size_t FindPatches(const wchar_t* folder, wchar_t (&first)[kTextSize])
{
    first[0] = L'\0';
    wchar_t pattern[kTextSize] = {};
    if (!JoinPath(pattern, folder, kPatchPattern))
        return 0;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern, &found);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    // The pattern also matches through 8.3 aliases ("x.mspatch") and folders, which are no
    // patches.
    size_t count = 0;
    do {
        const bool isFile = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
        if (isFile && EndsWithNoCase(found.cFileName, L".msp") && count++ == 0)
            JoinPath(first, folder, found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return count;
}

void SetupDriver::FindPatchFile()
{
    // The first file the search returns is the patch.
    m_bPatchFound = FindPatches(m_szPatchDir, m_szPatchFile) != 0 && m_szPatchFile[0] != L'\0';
}

bool SetupDriver::SetupIniPath(wchar_t (&path)[kTextSize])
{
    return JoinPath(path, m_szSrcDir, L"Setup.ini");
}

void SetupDriver::ReadSetupIniPackageCode(wchar_t (&packageCode)[kTextSize])
{
    // A missing file, section or key gives one blank, which equals no package code. The
    // system strips trailing blanks from a default, so the blank is put in afterwards.
    wchar_t path[kTextSize] = {};
    if (!SetupIniPath(path) ||
        GetPrivateProfileStringW(L"Startup", L"PackageCode", L" ", packageCode, kTextSize, path) == 0)
        TextCopy(packageCode, L" ");
}
