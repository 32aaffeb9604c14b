// The catalogue's names and file entries, as Setup.exe reads them. Element and attribute
// names are matched exactly, letter case included.
#pragma once

#include "Text.h"

#include <msxml2.h>

class SetupDriver;

const wchar_t kCommonFilesQuery[] = L"Files/File";   // below the root: the common files
const wchar_t kMarketsQuery[] = L"Markets/Market";   // below the root: every market
const wchar_t kMarketFilesQuery[] = L"files/file";   // below a Market: its files
const wchar_t kCommonAppDataToken[] = L"COMMONAPPDATAFOLDER";
const wchar_t kDatabaseToken[] = L"OSTRIVELDBDIR";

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

// Handed one entry of a list at a time; false when that entry could not be dealt with.
typedef bool (*FileEntryVisit)(SetupDriver& driver, const FileEntry& entry, void* context);
