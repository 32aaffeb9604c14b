// The catalogue's names and file entries, as Setup.exe reads them. Element and attribute
// names are matched exactly, letter case included.
#pragma once

#include "Text.h"

#include <msxml2.h>

class SetupDriver;

const wchar_t kCommonFilesQuery[] = L"Files/File";     // below the root: the common files
const wchar_t kMarketsQuery[] = L"Markets/Market";     // below the root: every market
const wchar_t kMarketFilesQuery[] = L"files/file";     // below a Market: its files
const wchar_t kMarketIdAttribute[] = L"ID";            // of a Market: the installed market it serves
const wchar_t kEntryNameAttribute[] = L"name";         // of a file entry: its file on the medium
const wchar_t kEntryDestPathAttribute[] = L"destpath"; // of a file entry: where it goes, a token
const wchar_t kEntryDestAttribute[] = L"dest";         // of a file entry: its installed file
const wchar_t kCommonAppDataToken[] = L"COMMONAPPDATAFOLDER";
const wchar_t kDatabaseToken[] = L"OSTRIVELDBDIR";
// Any other token means the product's install folder; this is the one media use for it by custom.
const wchar_t kInstallLocationToken[] = L"INSTALLLOCATION";

// One file entry of a list. An absent attribute is told apart from an empty one.
struct FileEntry {
    wchar_t name[kTextSize];
    wchar_t destPath[kTextSize];
    wchar_t dest[kTextSize];
    bool hasName;
    bool hasDestPath;
    bool hasDest;

    // Complete: all three attributes present (an empty value counts as present).
    bool Complete() const { return hasName && hasDestPath && hasDest; }
};

void ReadFileEntry(IXMLDOMNode* element, FileEntry& entry);

// A market file is named with the extension .mkt, in any letter case, on its last component.
bool IsMarketFileName(const wchar_t* name);

// The query that selects the Market elements of a market identifier. An identifier with an
// apostrophe cannot stand in it (a DOM rejects such a query, and some crash on it): false,
// and no market is selected.
bool BuildMarketQuery(const wchar_t* market, wchar_t (&query)[kTextSize]);

// The installed market as the run compares it with a Market's ID: the first two characters of
// the market preference's identifier, UK read as GB.
void MarketOfPreference(const wchar_t* preferenceId, wchar_t (&market)[kTextSize]);

// Handed one entry of a list at a time; false when that entry could not be dealt with.
typedef bool (*FileEntryVisit)(SetupDriver& driver, const FileEntry& entry, void* context);
