#include "SetupDriver.h"

#include "Files.h"
#include "Handles.h"
#include "LogTexts.h"
#include "Paths.h"
#include "Xml.h"

#include <shlwapi.h>

namespace {

const wchar_t kProductConfig[] = L"Valdane.Zeph.Config.dll.config";
const wchar_t kComponentConfig[] = L"Valdane.Ostrivel.Configuration.dll.config";
const wchar_t kDatabaseOnMedium[] = L"OstrivelConfiguration.sdf";
const wchar_t kDatabaseSetting[] =
    L"userSettings/Valdane.Ostrivel.Properties.Settings/setting[@name='AttachDBFilename']";

// A file of that exact name, found by a directory search.
bool IsFoundBySearch(const wchar_t* path)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(path, &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    FindClose(search);
    return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Sets the attribute value of every element the query selects below root.
void SetSetting(IXMLDOMDocument2* document, IXMLDOMElement* root, const wchar_t* query, const wchar_t* value)
{
    ComRef<IXMLDOMNodeList> settings;
    if (!SelectNodes(root, query, settings))
        return;
    ComRef<IXMLDOMNode> setting;
    while (settings->nextNode(setting.Receive()) == S_OK && setting)
        SetAttribute(document, setting.Get(), L"value", value);
}

// Saves the document over the held file: all of it or nothing, keeping the installed file's
// attributes and permissions. The document is saved into memory and written from there: a DOM
// saving to a file itself does not report every failed write (a full disk leaves a cut file
// behind a successful save).
bool SaveDocument(IXMLDOMDocument2* document, FileReplacement& file)
{
    ComRef<IStream> stream;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.Receive())) || !stream)
        return false;
    Variant target;
    target.Get().vt = VT_UNKNOWN;
    target.Get().punkVal = stream.Get();
    stream->AddRef(); // the variant's own reference
    HGLOBAL memory = nullptr;
    ULARGE_INTEGER size = {};
    const LARGE_INTEGER here = {};
    if (document->save(target.Get()) != S_OK || FAILED(GetHGlobalFromStream(stream.Get(), &memory)) ||
        FAILED(stream->Seek(here, STREAM_SEEK_CUR, &size)) || size.HighPart != 0)
        return false;
    const BYTE* bytes = static_cast<const BYTE*>(GlobalLock(memory));
    if (bytes == nullptr)
        return false;
    const bool written = file.Replace(ReplacementSource::Bytes(bytes, size.LowPart)) == ERROR_SUCCESS;
    GlobalUnlock(memory);
    return written;
}

} // namespace

void SetupDriver::LocateMarketAndDatabase()
{
    wchar_t dataFolder[kTextSize] = {};
    wchar_t preference[kTextSize] = {};
    JoinPath(dataFolder, m_szInstallLocation, L"DATA");
    if (JoinPath(preference, dataFolder, L"Market.Pref") && PathFileExistsW(preference)) {
        WriteLogFormat(kLongLine, kLogOldMarketFile, preference);
    } else {
        wchar_t marketFolder[kTextSize] = {};
        if (!JoinPath(marketFolder, dataFolder, L"Market") || !JoinPath(preference, marketFolder, L"Market.Pref"))
            preference[0] = L'\0';
        WriteLogFormat(kLongLine, kLogNewMarketFile, preference);
    }

    if (preference[0] != L'\0')
        ReadMarketPreference(preference);
    wchar_t componentConfig[kTextSize] = {};
    if (JoinPath(componentConfig, m_szInstallLocation, kComponentConfig))
        ReadDatabaseSetting(componentConfig);
}

void SetupDriver::ReadMarketPreference(const wchar_t* path)
{
    ComRef<IXMLDOMDocument2> document;
    ComRef<IXMLDOMElement> root;
    ComRef<IXMLDOMNamedNodeMap> attributes;
    wchar_t market[kTextSize] = {};
    if (!LoadXmlRoot(path, document, root) || FAILED(root->get_attributes(attributes.Receive())) || !attributes ||
        !ReadAttribute(attributes.Get(), L"ID", market))
        return;
    MarketOfPreference(market, m_szCountry);
}

void SetupDriver::ReadDatabaseSetting(const wchar_t* path)
{
    ComRef<IXMLDOMDocument2> document;
    ComRef<IXMLDOMElement> root;
    ComRef<IXMLDOMNodeList> settings;
    if (!LoadXmlRoot(path, document, root) || !SelectNodes(root.Get(), kDatabaseSetting, settings))
        return;
    // The last setting that has a value wins.
    ComRef<IXMLDOMNode> setting;
    while (settings->nextNode(setting.Receive()) == S_OK && setting) {
        VARIANT_BOOL hasChildren = VARIANT_FALSE;
        BStr valueQuery(L"value");
        ComRef<IXMLDOMNode> value;
        if (FAILED(setting->hasChildNodes(&hasChildren)) || hasChildren != VARIANT_TRUE || !valueQuery ||
            setting->selectSingleNode(valueQuery.Get(), value.Receive()) != S_OK || !value)
            continue;
        BStr text;
        if (SUCCEEDED(value->get_text(text.Receive()))) {
            // A path that does not fit is left empty rather than cut: it would name another file.
            if (!TextCopy(m_szOstrivelDbPath, text.Text()))
                m_szOstrivelDbPath[0] = L'\0';
        }
    }
}

void SetupDriver::PrepareConfigurationForPatch()
{
    // The patch replaces this file and cannot while it is read-only.
    wchar_t path[kTextSize] = {};
    if (!IsExistingFolder(m_szInstallLocation) || !ProductConfigPath(path))
        return;
    FileReplacement config(m_replacementSeams);
    HoldInstalledFile(config, path);
    config.ClearAttributes(FILE_ATTRIBUTE_READONLY);
}

void SetupDriver::HoldInstalledFile(FileReplacement& file, const wchar_t* path)
{
    // Windows Installer's word for the one, the system's for the other.
    const wchar_t* const roots[] = {m_szInstallLocation, m_szCommonAppData};
    file.Hold(path, roots);
}

bool SetupDriver::ProductConfigPath(wchar_t (&path)[kTextSize])
{
    return JoinPath(path, m_szInstallLocation, kProductConfig);
}

bool SetupDriver::MediumDatabase(wchar_t (&path)[kTextSize])
{
    return JoinPath(path, m_szPatchDir, kDatabaseOnMedium) && IsFoundBySearch(path);
}

void SetupDriver::CopyConfigurationDatabase()
{
    wchar_t source[kTextSize] = {};
    if (!MediumDatabase(source))
        return;
    // It may be named anywhere: below a folder the run does not trust, every folder is judged.
    FileReplacement database(m_replacementSeams);
    HoldInstalledFile(database, m_szOstrivelDbPath);
    if (database.Refused()) {
        WriteLogFormat(kLine, kLogDatabaseLinkRefused, database.RefusedFolder());
        return;
    }
    database.ClearAttributes();
    const DWORD error = database.Replace(ReplacementSource::File(source));
    if (error != ERROR_SUCCESS) {
        WriteSystemError(error);
        return;
    }
    // A new copy has the source's attributes: read-only, from a disc.
    database.ClearAttributes();
}

void SetupDriver::UpdateProductVersionInConfig()
{
    WriteLog(kLogUpdatingConfig);
    const bool setVersion = m_szNextPatchProductVersion[0] != L'\0';
    if (!setVersion)
        WriteLog(kLogMissingNextVersion);

    wchar_t path[kTextSize] = {};
    if (!ProductConfigPath(path))
        return;
    ComRef<IXMLDOMDocument2> document;
    if (FAILED(CreateXmlDocument(document)))
        return;
    FileReplacement config(m_replacementSeams);
    HoldInstalledFile(config, path);
    config.ClearAttributes(FILE_ATTRIBUTE_READONLY);
    ComRef<IXMLDOMElement> root;
    if (!LoadXmlFile(document.Get(), path) || document->get_documentElement(root.Receive()) != S_OK || !root)
        return;

    SetSetting(document.Get(), root.Get(), L"appSettings/add[@key='ReadyToInstall']", L"false");
    if (setVersion)
        SetSetting(document.Get(), root.Get(), L"appSettings/add[@key='ProductVersion']",
                   m_szNextPatchProductVersion);

    if (config.Refused())
        WriteLogFormat(kLine, kLogConfigLinkRefused, config.RefusedFolder());
    const bool saved = !config.Refused() && SaveDocument(document.Get(), config);
    WriteLogFormat(kLine, saved ? kLogConfigSaved : kLogConfigNotSaved, path);
}
