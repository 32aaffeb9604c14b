// check's areas, one file each: the medium's layout (CheckLayout.cpp), the catalogue and what it
// names (CheckCatalogue.cpp), the patch (CheckPatch.cpp), the lists and markets (CheckLists.cpp).
// Whatever Setup.exe decides is asked of its own code; each area only judges whether the outcome
// is the one a release wants, and reports it as a finding.
#pragma once

#include "CheckReport.h"
#include "SetupDriver.h"

class Checker {
public:
    Checker(SetupDriver& driver, Report& report) : m_driver(driver), m_report(report), m_marketFileEntries(0) {}
    Checker(const Checker&) = delete;
    Checker& operator=(const Checker&) = delete;

    void CheckLayout();
    // False when there is no catalogue to read further.
    bool CheckCatalogue();
    void CheckProductInformation();
    void CheckPatchTargets();
    void CheckLists();
    void CheckVersionReader();

private:
    const wchar_t* Catalogue() const { return m_driver.m_szMarketsXml; }
    // The two findings of a list: the list named in another letter case, its entries so named.
    void CheckListCase(IXMLDOMNode* context, const wchar_t* query, const wchar_t* where, FindingId listMisnamed,
                       FindingId entriesMisnamed);
    void CheckMarket(IXMLDOMNodeList* markets, long index, IXMLDOMNode* market);
    bool IsFirstMarketWithId(IXMLDOMNodeList* markets, long index, const wchar_t* id);
    void CheckEntry(IXMLDOMNode* element, const wchar_t* where, bool marketList);

    SetupDriver& m_driver;
    Report& m_report;
    unsigned long m_marketFileEntries; // market files (.mkt) in market lists: read through VerBridge.dll
};
