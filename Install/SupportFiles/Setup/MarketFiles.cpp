#include "SetupDriver.h"

#include "Files.h"
#include "Paths.h"
#include "Xml.h"

#include <shlwapi.h>

namespace {

const wchar_t kCommonAppDataToken[] = L"COMMONAPPDATAFOLDER";
const wchar_t kDatabaseToken[] = L"OSTRIVELDBDIR";

// One file entry of the catalogue; absent attributes are told apart from empty ones.
struct FileEntry {
    wchar_t name[kTextSize];
    wchar_t destPath[kTextSize];
    wchar_t dest[kTextSize];
};

// True when the entry has all three attributes (an empty value counts as present).
bool ReadFileEntry(IXMLDOMNode* element, FileEntry& entry)
{
    ComRef<IXMLDOMNamedNodeMap> attributes;
    if (FAILED(element->get_attributes(attributes.Receive())) || !attributes)
        return false;
    const bool hasName = ReadAttribute(attributes.Get(), L"name", entry.name);
    const bool hasDestPath = ReadAttribute(attributes.Get(), L"destpath", entry.destPath);
    const bool hasDest = ReadAttribute(attributes.Get(), L"dest", entry.dest);
    return hasName && hasDestPath && hasDest;
}

// A market file is named with the extension .mkt, in any letter case, on its last component.
bool IsMarketFileName(const wchar_t* name)
{
    const wchar_t* component = name;
    for (const wchar_t* p = name; *p != L'\0'; ++p) {
        if (*p == L'\\' || *p == L'/' || (*p == L':' && p == name + 1))
            component = p + 1;
    }
    const wchar_t* extension = wcsrchr(component, L'.');
    return extension != nullptr && EqualsNoCase(extension, L".mkt");
}

} // namespace

bool SetupDriver::ResolveEntryPaths(const wchar_t* srcFile, const wchar_t* destPath, const wchar_t* destFile,
                                    wchar_t (&source)[kTextSize], wchar_t (&destination)[kTextSize],
                                    const wchar_t** destinationRoot)
{
    *destinationRoot = nullptr;
    TextCopy(source, m_bPatchFolder ? m_szPatchDir : m_szSrcDir);
    WriteLogFormat(kLine, L"szSrcFile=%ls", source);

    // A path that does not fit is never cut: it would name some other file.
    bool fits = AppendBackslash(source);
    if (wcscmp(destPath, kDatabaseToken) == 0) {
        // The database itself; its source lies in the medium's folder, not in Markets.
        fits = TextCopy(destination, m_szOstrivelDbPath) && fits;
        WriteLogFormat(kLine, L"m_szOstrivelDbPath=%ls", m_szOstrivelDbPath);
        fits = fits && TextAppend(source, srcFile);
    } else {
        const wchar_t* folder = wcscmp(destPath, kCommonAppDataToken) == 0 ? m_szCommonAppData : m_szInstallLocation;
        *destinationRoot = folder;
        fits = fits && JoinPath(destination, folder, destFile) && TextAppend(source, L"Markets\\") &&
               TextAppend(source, srcFile);
    }
    if (fits)
        WriteLogFormat(kLine, L"szSrcFile=%ls", source);
    return fits;
}

MarketCopy SetupDriver::JudgeMarketFile(const wchar_t* source, const wchar_t* destination)
{
    WriteLogFormat(kLine, L"Comparing mkt versions: '%ls' to '%ls'", source, destination);
    // A missing file has no version to compare: the copy goes ahead (and fails without a source).
    if (!PathFileExistsW(source)) {
        WriteLogFormat(kLine, L"Src File not found: '%ls'", source);
        return MarketCopy::Copy;
    }
    if (!PathFileExistsW(destination)) {
        WriteLogFormat(kLine, L"Dest File not found: '%ls'", destination);
        return MarketCopy::Copy;
    }
    const MarketVersionText mediumVersion = GetMarketVersion(source);
    WriteLog(mediumVersion.text);
    const MarketVersionText installedVersion = GetMarketVersion(destination);
    WriteLog(installedVersion.text);
    const MarketFileVerdict verdict = ApplyVersionRule(mediumVersion.text, installedVersion.text);
    if (verdict.line != nullptr)
        WriteLog(verdict.line);
    return verdict.copy;
}

bool SetupDriver::CopyFiles(const wchar_t* srcFile, const wchar_t* destPath, const wchar_t* destFile,
                            bool isMarketFile)
{
    WriteLogFormat(kLine, L"CopyFiles: (srcFile=%ls, destPath=%ls, destFile=%ls)", srcFile, destPath, destFile);
    wchar_t source[kTextSize] = {};
    wchar_t destination[kTextSize] = {};
    const wchar_t* root = nullptr;
    if (!ResolveEntryPaths(srcFile, destPath, destFile, source, destination, &root)) {
        WriteLog(L"CopyFiles: the path does not fit its buffer; the file is not copied.");
        return false;
    }
    // Folders below the product's folder or the common data folder may have been made by a
    // user: one that leads elsewhere is not written through.
    wchar_t redirected[kTextSize] = {};
    if (root != nullptr && FindRedirectedFolder(root, destination, redirected)) {
        WriteLogFormat(kLine, L"CopyFiles: %ls is a link to another place (a reparse point); the file is not copied.",
                       redirected);
        return false;
    }
    // Also when the version rule then leaves the file alone.
    ClearFileAttributes(destination);

    if (isMarketFile) {
        switch (JudgeMarketFile(source, destination)) {
        case MarketCopy::Copy:
        case MarketCopy::Overwrite:
            break;
        case MarketCopy::KeepNewer:
            return true;
        case MarketCopy::KeepUnreadable:
            return false;
        }
    }

    WriteLogFormat(kLine, L"Copying Src File %ls to Destination %ls", source, destination);
    DWORD error = CopyFileSafely(source, destination);
    if (error == ERROR_SUCCESS) {
        WriteLog(L"File copied successfully");
        return true;
    }
    WriteSystemError(error);
    if (!isMarketFile || error != ERROR_PATH_NOT_FOUND)
        return false;

    // A market's new folder, one level deep.
    WriteLog(L"Path not found, trying to create new market subdirectory");
    wchar_t folder[kTextSize] = {};
    TextCopy(folder, destination);
    PathRemoveFileSpecW(folder);
    if (!CreateDirectoryW(folder, nullptr)) {
        WriteSystemError(GetLastError());
        WriteLogFormat(kLine, L"Error creating directory: %ls", folder);
        return false;
    }
    error = CopyFileSafely(source, destination);
    if (error == ERROR_SUCCESS) {
        WriteLog(L"File copied to new subdirectory successfully");
        return true;
    }
    WriteSystemError(error);
    return false;
}

void SetupDriver::CopyCommonFiles()
{
    ComRef<IXMLDOMNodeList> files;
    if (!m_pMarketsDoc || !m_pMarketsRoot || !SelectNodes(m_pMarketsRoot.Get(), L"Files/File", files))
        return;
    ComRef<IXMLDOMNode> file;
    while (files->nextNode(file.Receive()) == S_OK && file) {
        // Incomplete common entries are skipped without a word; a failed copy changes nothing.
        FileEntry entry = {};
        if (ReadFileEntry(file.Get(), entry))
            CopyFiles(entry.name, entry.destPath, entry.dest, false);
    }
}

bool SetupDriver::CopyCurrentMarketFiles()
{
    // An identifier with an apostrophe cannot stand in the query: a DOM rejects such a
    // query (and some crash on it), so it selects no market without being asked.
    wchar_t query[kTextSize] = {};
    const bool queryUsable = wcschr(m_szCountry, L'\'') == nullptr &&
                             TextFormat(query, L"Markets/Market[@ID='%ls']", m_szCountry);
    WriteLogFormat(kLongLine, L"CopyCurrentMarketFiles: Current Country ID=%ls", m_szCountry);

    ComRef<IXMLDOMNodeList> markets;
    if (!m_pMarketsDoc || !m_pMarketsRoot || !queryUsable || !SelectNodes(m_pMarketsRoot.Get(), query, markets))
        return true;

    bool result = true;
    int failures = 0;
    ComRef<IXMLDOMNode> market;
    while (markets->nextNode(market.Receive()) == S_OK && market) {
        ComRef<IXMLDOMNodeList> files;
        if (!SelectNodes(market.Get(), L"files/file", files))
            continue;
        // Every entry is tried, whatever happened to the ones before it.
        ComRef<IXMLDOMNode> file;
        while (files->nextNode(file.Receive()) == S_OK && file) {
            FileEntry entry = {};
            if (!ReadFileEntry(file.Get(), entry)) {
                WriteLog(L"CopyCurrentMarketFiles: file entry is empty or not set. Verify name/destpath/dest attributes");
                result = false;
                continue;
            }
            const bool isMarketFile = entry.name[0] != L'\0' && IsMarketFileName(entry.name);
            if (!CopyFiles(entry.name, entry.destPath, entry.dest, isMarketFile))
                ++failures;
        }
        if (failures != 0)
            result = false;
    }
    return result;
}
