#include "SetupDriver.h"

#include "Catalogue.h"
#include "Files.h"
#include "LogTexts.h"
#include "Paths.h"
#include "Xml.h"

#include <shlwapi.h>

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
    TextBuilder sourcePath(source);
    sourcePath.Add(m_bPatchFolder ? m_szPatchDir : m_szSrcDir);
    WriteLogFormat(kLine, kLogSourceFile, source);

    sourcePath.Backslash();
    if (wcscmp(destPath, kDatabaseToken) == 0) {
        // The database itself; its source lies in the medium's folder, not in Markets.
        sourcePath.Require(TextCopy(destination, m_szOstrivelDbPath));
        WriteLogFormat(kLine, kLogDatabasePath, m_szOstrivelDbPath);
        sourcePath.Add(srcFile);
    } else {
        sourcePath.Require(JoinPath(destination, EntryRoot(destPath), destFile)).Add(L"Markets\\").Add(srcFile);
    }
    if (sourcePath.Fits())
        WriteLogFormat(kLine, kLogSourceFile, source);
    return sourcePath.Fits();
}

MarketFileJudgement SetupDriver::JudgeMarketFile(const wchar_t* source, const wchar_t* destination)
{
    MarketFileJudgement judgement = {};
    judgement.copy = MarketCopy::Copy;
    WriteLogFormat(kLine, kLogComparingVersions, source, destination);
    // A missing file has no version to compare: the copy goes ahead (and fails without a source).
    if (!PathFileExistsW(source)) {
        judgement.mediumMissing = true;
        WriteLogFormat(kLine, kLogSourceMissing, source);
        return judgement;
    }
    if (!PathFileExistsW(destination)) {
        judgement.installedMissing = true;
        WriteLogFormat(kLine, kLogDestinationMissing, destination);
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
    WriteLogFormat(kLine, kLogCopyFiles, srcFile, destPath, destFile);
    wchar_t source[kTextSize] = {};
    wchar_t destination[kTextSize] = {};
    if (!ResolveEntryPaths(srcFile, destPath, destFile, source, destination)) {
        WriteLog(kLogPathTooLong);
        return false;
    }
    // Folders below the product's folder or the common data folder may have been made by a
    // user: a link to another place that a user could have made is not written through.
    file.UseSeams(m_replacementSeams);
    const auto holdRefused = [&] {
        HoldInstalledFile(file, destination);
        if (file.Refused())
            WriteLogFormat(kLine, kLogCopyLinkRefused, file.RefusedFolder());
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

    WriteLogFormat(kLine, kLogCopying, source, destination);
    const ReplacementSource medium = ReplacementSource::File(source);
    DWORD error = file.Replace(medium);
    if (error == ERROR_SUCCESS) {
        WriteLog(kLogCopied);
        return true;
    }
    WriteSystemError(error);
    if (!isMarketFile || error != ERROR_PATH_NOT_FOUND)
        return false;

    // A market's new folder, one level deep.
    WriteLog(kLogCreatingFolder);
    wchar_t folder[kTextSize] = {};
    TextCopy(folder, destination);
    PathRemoveFileSpecW(folder);
    error = file.CreateFolder();
    if (error != ERROR_SUCCESS) {
        WriteSystemError(error);
        WriteLogFormat(kLine, kLogFolderNotCreated, folder);
        return false;
    }
    // The new folder is judged with the others before anything is written into it.
    if (holdRefused())
        return false;
    error = file.Replace(medium);
    if (error == ERROR_SUCCESS) {
        WriteLog(kLogCopiedToNewFolder);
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
    WriteLogFormat(kLongLine, kLogCurrentCountry, m_szCountry);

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
                WriteLog(kLogIncompleteEntry);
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
