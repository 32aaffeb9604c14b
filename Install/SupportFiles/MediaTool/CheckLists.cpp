// The catalogue's lists: the common files, the markets and each market's files, every entry
// resolved as Setup.exe resolves it, and the market files' versions read as it reads them.
#include "Checker.h"

#include "CheckForms.h"
#include "MarketFile.h"
#include "Paths.h"
#include "Xml.h"

// For each child of context whose name matches the list step ignoring case, counts the entries
// that match the item step the same way. A list spelled otherwise gets listMisnamed with that
// count. Only an exactly spelled list can get entriesMisnamed, which counts the misspelled
// entries. For example, with 'Files/File', a <files> element holding two <File> entries yields
// listMisnamed with 2.
void Checker::CheckListCase(IXMLDOMNode* context, const wchar_t* query, const wchar_t* where, FindingId listMisnamed,
                            FindingId entriesMisnamed)
{
    wchar_t list[64] = {};
    wchar_t item[64] = {};
    SplitQuery(query, list, item);
    ForEachChildElement(context, [&](IXMLDOMNode* listElement, const wchar_t* listName) {
        if (!EqualsNoCase(listName, list))
            return;
        unsigned long items = 0;
        unsigned long misnamed = 0;
        wchar_t itemName[kTextSize] = {};
        ForEachChildElement(listElement, [&](IXMLDOMNode*, const wchar_t* name) {
            if (!EqualsNoCase(name, item))
                return;
            ++items;
            // itemName is set by the first entry and again by each misspelled one. It therefore
            // ends as the last misspelling, or as the exact name when none is misspelled.
            if (itemName[0] == L'\0' || wcscmp(name, item) != 0)
                TextCopy(itemName, name);
            if (wcscmp(name, item) != 0)
                ++misnamed;
        });
        if (wcscmp(listName, list) != 0)
            m_report.Add(listMisnamed, Catalogue(),
                         {where, listName, itemName[0] != L'\0' ? itemName : item, Phrase(L"%lu", items), query});
        else if (misnamed != 0)
            m_report.Add(entriesMisnamed, Catalogue(), {where, listName, itemName, Phrase(L"%lu", misnamed), item});
    });
}

// Checks run in order: attributes present, destination token, path lengths, where the destination
// lands, source file, and for a market file its version. A missing attribute, an overlong path or
// a missing source ends the checks. A token or landing finding lets them go on.
void Checker::CheckEntry(IXMLDOMNode* element, const wchar_t* where, bool marketList)
{
    FileEntry entry = {};
    ReadFileEntry(element, entry);
    if (!entry.Complete()) {
        wchar_t missing[kPhraseSize] = {};
        wchar_t hint[kPhraseSize] = {};
        const struct {
            bool present;
            const wchar_t* name;
        } attributes[] = {{entry.hasName, kEntryNameAttribute},
                          {entry.hasDestPath, kEntryDestPathAttribute},
                          {entry.hasDest, kEntryDestAttribute}};
        for (const auto& attribute : attributes) {
            if (attribute.present)
                continue;
            // Missing names are joined with ', '. The hint comes from the first missing attribute
            // that has a twin in another letter case.
            TextAppend(missing, missing[0] != L'\0' ? L", " : L"");
            TextAppend(missing, attribute.name);
            if (hint[0] == L'\0')
                OtherCaseHint(element, attribute.name, hint);
        }
        m_report.Add(marketList ? FindingId::MarketEntryIncomplete : FindingId::CommonEntryIncomplete, Catalogue(),
                     {where, missing, hint});
        return;
    }

    // The common-data and database tokens are accepted only when spelled exactly. The
    // install-location token passes in any letter case, since the last test uses only
    // EqualsNoCase.
    if (wcscmp(entry.destPath, kCommonAppDataToken) != 0 && wcscmp(entry.destPath, kDatabaseToken) != 0) {
        if (EqualsNoCase(entry.destPath, kDatabaseToken))
            m_report.Add(FindingId::DatabaseTokenCase, Catalogue(), {where, entry.destPath, kDatabaseToken});
        else if (EqualsNoCase(entry.destPath, kCommonAppDataToken))
            m_report.Add(FindingId::CommonDataTokenCase, Catalogue(), {where, entry.destPath, kCommonAppDataToken});
        else if (!EqualsNoCase(entry.destPath, kInstallLocationToken))
            m_report.Add(FindingId::UnknownToken, Catalogue(),
                         {where, entry.destPath, kInstallLocationToken, kCommonAppDataToken, kDatabaseToken});
    }

    wchar_t source[kTextSize] = {};
    wchar_t destination[kTextSize] = {};
    if (!m_driver.ResolveEntryPaths(entry.name, entry.destPath, entry.dest, source, destination)) {
        m_report.Add(FindingId::EntryPathTooLong, Catalogue(),
                     {where, Phrase(L"%lu", static_cast<unsigned long>(kTextSize - 1))});
        return;
    }
    wchar_t landing[kTextSize] = {};
    bool leavesRoot = false;
    const wchar_t* root = m_driver.EntryRoot(entry.destPath);
    // A token with no root skips this check. The finding is chosen by pointer identity, so any
    // root other than m_szCommonAppData counts as the install folder.
    if (root != nullptr && ResolveLandingPlace(root, destination, landing, leavesRoot) && leavesRoot)
        m_report.Add(root == m_driver.m_szCommonAppData ? FindingId::DestLeavesCommonData
                                                         : FindingId::DestLeavesInstallFolder,
                     Catalogue(), {where, entry.dest, root, landing});
    if (!IsExistingFile(source)) {
        const bool database = wcscmp(entry.destPath, kDatabaseToken) == 0;
        m_report.Add(marketList ? (database ? FindingId::MarketDatabaseMissing : FindingId::MarketFileMissing)
                                : (database ? FindingId::CommonDatabaseMissing : FindingId::CommonFileMissing),
                     source, {where});
        return;
    }
    if (!marketList || !IsMarketFileName(entry.name))
        return;
    // The count rises before the version is read, so a market file whose version can't be read
    // still counts toward CheckVersionReader's choice.
    ++m_marketFileEntries;
    MarketVersionParts parts;
    MarketFailure why;
    if (!ReadMarketFileVersion(source, parts, why))
        m_report.Add(FindingId::MarketFileWithoutVersion, source, {where, why.text});
}

// True unless an earlier market, by position, has exactly the same id; markets without the
// attribute are passed over. This lets a group of duplicates be reported once, at its first
// member.
bool Checker::IsFirstMarketWithId(IXMLDOMNodeList* markets, long index, const wchar_t* id)
{
    for (long i = 0; i < index; ++i) {
        ComRef<IXMLDOMNode> earlier;
        ComRef<IXMLDOMNamedNodeMap> attributes;
        wchar_t earlierId[kTextSize] = {};
        if (markets->get_item(i, earlier.Receive()) == S_OK && earlier &&
            SUCCEEDED(earlier->get_attributes(attributes.Receive())) && attributes &&
            ReadAttribute(attributes.Get(), kMarketIdAttribute, earlierId) && wcscmp(earlierId, id) == 0)
            return false;
    }
    return true;
}

void Checker::CheckMarket(IXMLDOMNodeList* markets, long index, IXMLDOMNode* market)
{
    ComRef<IXMLDOMNamedNodeMap> attributes;
    wchar_t id[kTextSize] = {};
    const bool hasId = SUCCEEDED(market->get_attributes(attributes.Receive())) && attributes &&
                       ReadAttribute(attributes.Get(), kMarketIdAttribute, id);
    wchar_t label[kTextSize] = {};
    // An empty or absent id labels the market by its 1-based position, so the third market becomes
    // 'Market 3'.
    if (hasId && id[0] != L'\0')
        TextFormatCut(label, L"Market '%ls'", id);
    else
        TextFormatCut(label, L"Market %ld", index + 1);

    wchar_t query[kTextSize] = {};
    wchar_t reachable[kTextSize] = {};
    if (!hasId) {
        wchar_t hint[kPhraseSize] = {};
        OtherCaseHint(market, kMarketIdAttribute, hint);
        m_report.Add(FindingId::MarketWithoutId, Catalogue(), {label, hint});
    } else if (!BuildMarketQuery(id, query)) {
        m_report.Add(FindingId::MarketIdWithApostrophe, Catalogue(), {label});
    } else {
        MarketOfPreference(id, reachable);
        if (id[0] == L'\0')
            m_report.Add(FindingId::MarketIdEmpty, Catalogue(), {label});
        else if (wcscmp(reachable, id) != 0)
            m_report.Add(wcscmp(reachable, L"GB") == 0 ? FindingId::MarketIdUnreachableUk
                                                       : FindingId::MarketIdUnreachable,
                         Catalogue(), {label, id, reachable});
        // Setup.exe's own query for the market: every Market it selects is deployed.
        ComRef<IXMLDOMNodeList> same;
        long count = 0;
        // The count of markets the query selects from the markets root reveals duplicates. Only
        // the first of them reports it, so three markets sharing an id give one finding, not
        // three.
        if (SelectNodes(m_driver.m_pMarketsRoot.Get(), query, same) && SUCCEEDED(same->get_length(&count)) &&
            count > 1 && IsFirstMarketWithId(markets, index, id))
            m_report.Add(FindingId::MarketsWithSameId, Catalogue(), {Phrase(L"%ld", count), id});
    }

    // The market's file list is case-checked and its entries are walked even when the id checks
    // failed.
    CheckListCase(market, kMarketFilesQuery, label, FindingId::MarketFilesListMisnamed,
                  FindingId::MarketFilesEntriesMisnamed);
    ComRef<IXMLDOMNodeList> files;
    if (!SelectNodes(market, kMarketFilesQuery, files))
        return;
    ComRef<IXMLDOMNode> file;
    for (unsigned long number = 1; files->nextNode(file.Receive()) == S_OK && file; ++number) {
        FileEntry entry = {};
        ReadFileEntry(file.Get(), entry);
        // The entry is read here only for its label; the Phrase temporary lives until the call
        // returns, so its pointer stays valid inside CheckEntry.
        CheckEntry(file.Get(),
                   entry.hasName ? static_cast<const wchar_t*>(Phrase(L"%ls, file entry '%ls'", label, entry.name))
                                 : static_cast<const wchar_t*>(Phrase(L"%ls, file entry %lu", label, number)),
                   true);
    }
}

void Checker::CheckLists()
{
    IXMLDOMElement* root = m_driver.m_pMarketsRoot.Get();
    // Case checks come first, then the common entries, then each market in turn.
    CheckListCase(root, kCommonFilesQuery, L"The root element", FindingId::CommonListMisnamed,
                  FindingId::CommonEntriesMisnamed);
    CheckListCase(root, kMarketsQuery, L"The root element", FindingId::MarketsListMisnamed,
                  FindingId::MarketsEntriesMisnamed);

    ComRef<IXMLDOMNodeList> files;
    if (SelectNodes(root, kCommonFilesQuery, files)) {
        ComRef<IXMLDOMNode> file;
        for (unsigned long number = 1; files->nextNode(file.Receive()) == S_OK && file; ++number) {
            FileEntry entry = {};
            ReadFileEntry(file.Get(), entry);
            CheckEntry(file.Get(),
                       entry.hasName ? static_cast<const wchar_t*>(Phrase(L"Common file entry '%ls'", entry.name))
                                     : static_cast<const wchar_t*>(Phrase(L"Common file entry %lu", number)),
                       false);
        }
    }

    ComRef<IXMLDOMNodeList> markets;
    long count = 0;
    // Without a markets list or its length, nothing more is checked; the common entries were
    // already done.
    if (!SelectNodes(root, kMarketsQuery, markets) || FAILED(markets->get_length(&count)))
        return;
    // Markets are visited by index through get_item so that CheckMarket can look back at earlier
    // ones for duplicates.
    for (long i = 0; i < count; ++i) {
        ComRef<IXMLDOMNode> market;
        if (markets->get_item(i, market.Receive()) == S_OK && market)
            CheckMarket(markets.Get(), i, market.Get());
    }
}
