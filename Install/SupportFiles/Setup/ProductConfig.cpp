#include "SetupDriver.h"

#include "Files.h"
#include "Handles.h"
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

// Writes the document into the temporary, created afresh. The document is saved into memory
// and written out here: a DOM saving to a file itself does not report every failed write (a
// full disk leaves a cut file behind a successful save).
bool WriteDocument(IXMLDOMDocument2* document, const wchar_t* temporary)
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
    const bool written = WriteTemporary(temporary, bytes, size.LowPart) == ERROR_SUCCESS;
    GlobalUnlock(memory);
    return written;
}

// Saves the document over path without ever leaving a partial file: it is written beside
// path first and then takes its place, keeping the installed file's attributes.
bool SaveDocumentSafely(IXMLDOMDocument2* document, const wchar_t* path)
{
    wchar_t temporary[kTextSize] = {};
    if (!TemporarySibling(path, temporary, kTextSize))
        return false;
    const DWORD attributes = GetFileAttributesW(path);
    if (!WriteDocument(document, temporary))
        return false;
    if (!ReplaceFileW(path, temporary, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
        RemoveTemporary(temporary);
        return false;
    }
    // Windows keeps them through the replacement; Wine does not.
    if (attributes != INVALID_FILE_ATTRIBUTES)
        SetFileAttributesW(path, attributes);
    return true;
}

} // namespace

void SetupDriver::LocateMarketAndDatabase()
{
    wchar_t dataFolder[kTextSize] = {};
    wchar_t preference[kTextSize] = {};
    JoinPath(dataFolder, m_szInstallLocation, L"DATA");
    if (JoinPath(preference, dataFolder, L"Market.Pref") && PathFileExistsW(preference)) {
        WriteLogFormat(kLongLine, L"Market file found in old location: %ls", preference);
    } else {
        wchar_t marketFolder[kTextSize] = {};
        if (!JoinPath(marketFolder, dataFolder, L"Market"))
            preference[0] = L'\0';
        else
            JoinPath(preference, marketFolder, L"Market.Pref");
        WriteLogFormat(kLongLine, L"Using new Market file location: %ls", preference);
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
    if (IsExistingFolder(m_szInstallLocation) && ProductConfigPath(path))
        ClearFileAttributes(path, FILE_ATTRIBUTE_READONLY);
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
    ClearFileAttributes(m_szOstrivelDbPath);
    const DWORD error = CopyFileSafely(source, m_szOstrivelDbPath);
    if (error != ERROR_SUCCESS) {
        WriteSystemError(error);
        return;
    }
    // The copy has the source's attributes: read-only, from a disc.
    ClearFileAttributes(m_szOstrivelDbPath);
}

void SetupDriver::UpdateProductVersionInConfig()
{
    WriteLog(L"Updating Product Version in config...");
    const bool setVersion = m_szNextPatchProductVersion[0] != L'\0';
    if (!setVersion)
        WriteLog(L"Missing NextPatchProductVersion in Markets.xml");

    wchar_t path[kTextSize] = {};
    if (!ProductConfigPath(path))
        return;
    ComRef<IXMLDOMDocument2> document;
    if (FAILED(CreateXmlDocument(document)))
        return;
    ClearFileAttributes(path, FILE_ATTRIBUTE_READONLY);
    ComRef<IXMLDOMElement> root;
    if (!LoadXmlFile(document.Get(), path) || document->get_documentElement(root.Receive()) != S_OK || !root)
        return;

    SetSetting(document.Get(), root.Get(), L"appSettings/add[@key='ReadyToInstall']", L"false");
    if (setVersion)
        SetSetting(document.Get(), root.Get(), L"appSettings/add[@key='ProductVersion']",
                   m_szNextPatchProductVersion);

    const bool saved = SaveDocumentSafely(document.Get(), path);
    WriteLogFormat(kLine, saved ? L"Success Saving '%ls'" : L"Error Saving '%ls'", path);
}
