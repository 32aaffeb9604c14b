#include "SetupDriver.h"

#include "Catalogue.h"
#include "Files.h"
#include "Paths.h"
#include "Xml.h"

#include <shlwapi.h>

void ReadFileEntry(IXMLDOMNode* element, FileEntry& entry)
{
    ComRef<IXMLDOMNamedNodeMap> attributes;
    entry.hasName = entry.hasDestPath = entry.hasDest = false;
    if (FAILED(element->get_attributes(attributes.Receive())) || !attributes)
        return;
    entry.hasName = ReadAttribute(attributes.Get(), kEntryNameAttribute, entry.name);
    entry.hasDestPath = ReadAttribute(attributes.Get(), kEntryDestPathAttribute, entry.destPath);
    entry.hasDest = ReadAttribute(attributes.Get(), kEntryDestAttribute, entry.dest);
}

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

bool BuildMarketQuery(const wchar_t* market, wchar_t (&query)[kTextSize])
{
    return wcschr(market, L'\'') == nullptr &&
           TextFormat(query, L"%ls[@%ls='%ls']", kMarketsQuery, kMarketIdAttribute, market);
}

void MarketOfPreference(const wchar_t* preferenceId, wchar_t (&market)[kTextSize])
{
    // The country is the first two characters of the market identifier.
    wchar_t country[3] = {};
    TextCopy(country, preferenceId); // cut to two characters
    TextCopy(market, wcscmp(country, L"UK") == 0 ? L"GB" : country);
}

namespace {

// Common files are copied without any version test.
bool CopyCommonEntry(SetupDriver& driver, const FileEntry& entry, void* deployment)
{
    return driver.CopyFiles(entry.name, entry.destPath, entry.dest, false,
                            *static_cast<FileReplacement*>(deployment));
}

bool CopyMarketEntry(SetupDriver& driver, const FileEntry& entry, void* deployment)
{
    return driver.CopyFiles(entry.name, entry.destPath, entry.dest, IsMarketFileName(entry.name),
                            *static_cast<FileReplacement*>(deployment));
}

} // namespace

const wchar_t* SetupDriver::EntryRoot(const wchar_t* destPath) const
{
    if (wcscmp(destPath, kDatabaseToken) == 0)
        return nullptr;
    return wcscmp(destPath, kCommonAppDataToken) == 0 ? m_szCommonAppData : m_szInstallLocation;
}

bool SetupDriver::ResolveEntryPaths(const wchar_t* srcFile, const wchar_t* destPath, const wchar_t* destFile,
                                    wchar_t (&source)[kTextSize], wchar_t (&destination)[kTextSize])
{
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
        const wchar_t* folder = EntryRoot(destPath);
        fits = fits && JoinPath(destination, folder, destFile) && TextAppend(source, L"Markets\\") &&
               TextAppend(source, srcFile);
    }
    if (fits)
        WriteLogFormat(kLine, L"szSrcFile=%ls", source);
    return fits;
}

MarketFileJudgement SetupDriver::JudgeMarketFile(const wchar_t* source, const wchar_t* destination)
{
    MarketFileJudgement judgement = {};
    judgement.copy = MarketCopy::Copy;
    WriteLogFormat(kLine, L"Comparing mkt versions: '%ls' to '%ls'", source, destination);
    // A missing file has no version to compare: the copy goes ahead (and fails without a source).
    if (!PathFileExistsW(source)) {
        judgement.mediumMissing = true;
        WriteLogFormat(kLine, L"Src File not found: '%ls'", source);
        return judgement;
    }
    if (!PathFileExistsW(destination)) {
        judgement.installedMissing = true;
        WriteLogFormat(kLine, L"Dest File not found: '%ls'", destination);
        return judgement;
    }
    judgement.mediumVersion = GetMarketVersion(source);
    WriteLog(judgement.mediumVersion.text);
    judgement.installedVersion = GetMarketVersion(destination);
    WriteLog(judgement.installedVersion.text);
    const MarketFileVerdict verdict = ApplyVersionRule(judgement.mediumVersion.text, judgement.installedVersion.text);
    if (verdict.line != nullptr)
        WriteLog(verdict.line);
    judgement.copy = verdict.copy;
    return judgement;
}

bool SetupDriver::CopyFiles(const wchar_t* srcFile, const wchar_t* destPath, const wchar_t* destFile,
                            bool isMarketFile)
{
    FileReplacement file;
    return CopyFiles(srcFile, destPath, destFile, isMarketFile, file);
}

bool SetupDriver::CopyFiles(const wchar_t* srcFile, const wchar_t* destPath, const wchar_t* destFile,
                            bool isMarketFile, FileReplacement& file)
{
    WriteLogFormat(kLine, L"CopyFiles: (srcFile=%ls, destPath=%ls, destFile=%ls)", srcFile, destPath, destFile);
    wchar_t source[kTextSize] = {};
    wchar_t destination[kTextSize] = {};
    if (!ResolveEntryPaths(srcFile, destPath, destFile, source, destination)) {
        WriteLog(L"CopyFiles: the path does not fit its buffer; the file is not copied.");
        return false;
    }
    // Folders below the product's folder or the common data folder may have been made by a
    // user: a link to another place that a user could have made is not written through.
    file.UseSeams(m_replacementSeams);
    const auto holdRefused = [&] {
        HoldInstalledFile(file, destination);
        if (file.Refused())
            WriteLogFormat(kLine,
                           L"CopyFiles: %ls is a link to another place (a reparse point); the file is not copied.",
                           file.RefusedFolder());
        return file.Refused();
    };
    if (holdRefused())
        return false;
    // Also when the version rule then leaves the file alone.
    file.ClearAttributes();

    if (isMarketFile) {
        switch (JudgeMarketFile(source, destination).copy) {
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
    const ReplacementSource medium = ReplacementSource::File(source);
    DWORD error = file.Replace(medium);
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
    error = file.CreateFolder();
    if (error != ERROR_SUCCESS) {
        WriteSystemError(error);
        WriteLogFormat(kLine, L"Error creating directory: %ls", folder);
        return false;
    }
    // The new folder is judged with the others before anything is written into it.
    if (holdRefused())
        return false;
    error = file.Replace(medium);
    if (error == ERROR_SUCCESS) {
        WriteLog(L"File copied to new subdirectory successfully");
        return true;
    }
    WriteSystemError(error);
    return false;
}

void SetupDriver::VisitCommonFiles(FileEntryVisit visit, void* context)
{
    ComRef<IXMLDOMNodeList> files;
    if (!m_pMarketsDoc || !m_pMarketsRoot || !SelectNodes(m_pMarketsRoot.Get(), kCommonFilesQuery, files))
        return;
    ComRef<IXMLDOMNode> file;
    while (files->nextNode(file.Receive()) == S_OK && file) {
        // Incomplete common entries are skipped without a word; a failed one changes nothing.
        FileEntry entry = {};
        ReadFileEntry(file.Get(), entry);
        if (entry.Complete())
            visit(*this, entry, context);
    }
}

bool SetupDriver::VisitCurrentMarketFiles(FileEntryVisit visit, void* context)
{
    wchar_t query[kTextSize] = {};
    const bool queryUsable = BuildMarketQuery(m_szCountry, query);
    WriteLogFormat(kLongLine, L"CopyCurrentMarketFiles: Current Country ID=%ls", m_szCountry);

    ComRef<IXMLDOMNodeList> markets;
    if (!m_pMarketsDoc || !m_pMarketsRoot || !queryUsable || !SelectNodes(m_pMarketsRoot.Get(), query, markets))
        return true;

    // Every entry is tried, whatever happened to the ones before it.
    bool result = true;
    ComRef<IXMLDOMNode> market;
    while (markets->nextNode(market.Receive()) == S_OK && market) {
        ComRef<IXMLDOMNodeList> files;
        if (!SelectNodes(market.Get(), kMarketFilesQuery, files))
            continue;
        ComRef<IXMLDOMNode> file;
        while (files->nextNode(file.Receive()) == S_OK && file) {
            FileEntry entry = {};
            ReadFileEntry(file.Get(), entry);
            if (!entry.Complete()) {
                WriteLog(L"CopyCurrentMarketFiles: file entry is empty or not set. Verify name/destpath/dest attributes");
                result = false;
            } else if (!visit(*this, entry, context)) {
                result = false;
            }
        }
    }
    return result;
}

// One replacement per pass: its folders are let go when the pass ends, before the next step.
void SetupDriver::CopyCommonFiles()
{
    FileReplacement deployment;
    VisitCommonFiles(CopyCommonEntry, &deployment);
}

bool SetupDriver::CopyCurrentMarketFiles()
{
    FileReplacement deployment;
    return VisitCurrentMarketFiles(CopyMarketEntry, &deployment);
}
