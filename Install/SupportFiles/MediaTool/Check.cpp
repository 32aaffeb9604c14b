// check: a medium read as Setup.exe reads it, every problem reported with its file, what
// Setup.exe would do because of it, and how to fix it. Whatever Setup.exe decides (layout,
// catalogue, lists, tokens, market files, Setup.ini, the patch) is asked of its own code;
// what is judged here is only whether that outcome is the one a release wants.
#include "Commands.h"

#include "LogTexts.h"
#include "MarketFile.h"
#include "Paths.h"
#include "SetupDriver.h"
#include "Xml.h"

#include <msidefs.h>

#include <stdlib.h>

namespace {

// check's exit codes: clean, warnings only, errors (the code of a usage error too).
const int kCheckClean = kToolSuccess;
const int kCheckWarnings = kToolFailed;
const int kCheckErrors = kToolUsage;

// A finding's text may quote catalogue values and a reader's reason; a longer one is cut.
const size_t kPhraseSize = 2048;

// A patch may name many products: 200 codes of 38 characters and their separators.
const DWORD kTargetsSize = 8192;

// A text formatted on the spot for one finding.
struct Phrase {
    wchar_t text[kPhraseSize];

    explicit Phrase(const wchar_t* format, ...)
    {
        va_list args;
        va_start(args, format);
        TextFormatCutV(text, kPhraseSize, format, args);
        va_end(args);
    }
    operator const wchar_t*() const { return text; }
};

enum class Severity { Error, Warning };

struct Finding {
    Severity severity;
    wchar_t file[kTextSize];
    wchar_t problem[kPhraseSize];
    wchar_t effect[kPhraseSize];
    wchar_t fix[kPhraseSize];
};

// Prints findings as they come, one line each (or one JSON object each), and counts them.
class Report {
public:
    Report(Output& out, bool json, const wchar_t* medium)
        : m_out(out), m_json(json), m_medium(medium), m_errors(0), m_warnings(0), m_pending(false), m_finding()
    {
        if (m_json) {
            wchar_t escaped[3 * kTextSize];
            JsonString(m_medium, escaped, _countof(escaped));
            const wchar_t* pieces[] = {L"{\"medium\": ", escaped, L", \"findings\": ["};
            m_out.Pieces(pieces, _countof(pieces));
        }
    }

    void Add(Severity severity, const wchar_t* file, const wchar_t* problem, const wchar_t* effect,
             const wchar_t* fix)
    {
        if (severity == Severity::Error)
            ++m_errors;
        else
            ++m_warnings;
        // A JSON object is printed once the next one shows whether a comma follows it.
        if (m_pending)
            Print(true);
        m_finding.severity = severity;
        TextCopy(m_finding.file, Relative(file));
        TextCopy(m_finding.problem, problem);
        TextCopy(m_finding.effect, effect);
        TextCopy(m_finding.fix, fix);
        m_pending = true;
        if (!m_json) {
            Print(false);
            m_pending = false;
        }
    }
    void Error(const wchar_t* file, const wchar_t* problem, const wchar_t* effect, const wchar_t* fix)
    {
        Add(Severity::Error, file, problem, effect, fix);
    }
    void Warning(const wchar_t* file, const wchar_t* problem, const wchar_t* effect, const wchar_t* fix)
    {
        Add(Severity::Warning, file, problem, effect, fix);
    }

    // The summary, and the exit code.
    int End()
    {
        if (m_json) {
            if (m_pending)
                Print(false);
            m_out.Format(L"], \"errors\": %lu, \"warnings\": %lu}", m_errors, m_warnings);
        } else {
            m_out.Format(L"Summary: %lu error%ls, %lu warning%ls in %ls", m_errors, m_errors == 1 ? L"" : L"s",
                         m_warnings, m_warnings == 1 ? L"" : L"s", m_medium);
        }
        return m_errors != 0 ? kCheckErrors : (m_warnings != 0 ? kCheckWarnings : kCheckClean);
    }

private:
    // A path below the medium is shown relative to it.
    const wchar_t* Relative(const wchar_t* path) const
    {
        const size_t length = wcslen(m_medium);
        if (length != 0 && wcslen(path) > length && wcsncmp(path, m_medium, length) == 0)
            return path + length;
        return path;
    }

    void Print(bool comma)
    {
        const wchar_t* severity = m_finding.severity == Severity::Error ? L"error" : L"warning";
        if (!m_json) {
            const wchar_t* pieces[] = {severity,           L": ",          m_finding.file, L": ", m_finding.problem,
                                       L" | Setup.exe: ", m_finding.effect, L" | Fix: ",     m_finding.fix};
            m_out.Pieces(pieces, _countof(pieces));
            return;
        }
        // Room for every character escaped as \uXXXX would be six times the text; a text of
        // control characters is cut instead, and still ends as a string.
        wchar_t file[3 * kTextSize];
        wchar_t problem[3 * kPhraseSize];
        wchar_t effect[3 * kPhraseSize];
        wchar_t fix[3 * kPhraseSize];
        JsonString(m_finding.file, file, _countof(file));
        JsonString(m_finding.problem, problem, _countof(problem));
        JsonString(m_finding.effect, effect, _countof(effect));
        JsonString(m_finding.fix, fix, _countof(fix));
        const wchar_t* pieces[] = {L"  {\"severity\": \"", severity, L"\", \"file\": ", file,
                                   L", \"problem\": ", problem, L", \"effect\": ", effect,
                                   L", \"fix\": ", fix, comma ? L"}," : L"}"};
        m_out.Pieces(pieces, _countof(pieces));
    }

    Output& m_out;
    bool m_json;
    const wchar_t* m_medium;
    unsigned long m_errors;
    unsigned long m_warnings;
    bool m_pending;
    Finding m_finding;
};

// How much of a log line a finding quotes: its first sentence, up to the full stop before a blank.
int FirstSentenceLength(const wchar_t* line)
{
    const wchar_t* end = wcsstr(line, L". ");
    return static_cast<int>(end != nullptr ? end - line : wcslen(line));
}

bool IsHexDigit(wchar_t c)
{
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, hexadecimal digits in either case.
bool IsBracedGuid(const wchar_t* text)
{
    const wchar_t pattern[] = L"{________-____-____-____-____________}";
    for (size_t i = 0; pattern[i] != L'\0'; ++i) {
        if (pattern[i] == L'_' ? !IsHexDigit(text[i]) : text[i] != pattern[i])
            return false;
    }
    return text[_countof(pattern) - 1] == L'\0';
}

bool HasLowerCase(const wchar_t* text)
{
    for (; *text != L'\0'; ++text) {
        if (*text >= L'a' && *text <= L'z')
            return true;
    }
    return false;
}

bool IsDecimalDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

// Whether a version text has the form in which Windows Installer reports an installed one
// (its VersionMajor and VersionMinor, each at most 255); suggestion receives that form of the
// text's first two numbers, empty when they are no such numbers.
bool IsInstalledVersionForm(const wchar_t* text, wchar_t (&suggestion)[64])
{
    suggestion[0] = L'\0';
    wchar_t* end = nullptr;
    const unsigned long major = wcstoul(text, &end, 10);
    if (!IsDecimalDigit(text[0]) || *end != L'.' || !IsDecimalDigit(end[1]))
        return false;
    const wchar_t* minorText = end + 1;
    const unsigned long minor = wcstoul(minorText, &end, 10);
    if (major > 255 || minor > 255)
        return false;
    wchar_t majorText[16] = {};
    wchar_t minorDigits[16] = {};
    TextBuilder(majorText).Format(L"%lu", major);
    TextBuilder(minorDigits).Format(L"%lu", minor);
    JoinInstalledVersion(majorText, minorDigits, suggestion, _countof(suggestion));
    return wcscmp(suggestion, text) == 0;
}

// An attribute of the element whose name differs from name only in letter case, for a hint.
bool FindAttributeInOtherCase(IXMLDOMNode* element, const wchar_t* name, wchar_t (&found)[kTextSize])
{
    ComRef<IXMLDOMNamedNodeMap> attributes;
    long count = 0;
    if (FAILED(element->get_attributes(attributes.Receive())) || !attributes || FAILED(attributes->get_length(&count)))
        return false;
    for (long i = 0; i < count; ++i) {
        ComRef<IXMLDOMNode> attribute;
        BStr attributeName;
        if (attributes->get_item(i, attribute.Receive()) == S_OK && attribute &&
            SUCCEEDED(attribute->get_nodeName(attributeName.Receive())) && EqualsNoCase(attributeName.Text(), name) &&
            wcscmp(attributeName.Text(), name) != 0) {
            TextCopy(found, attributeName.Text());
            return true;
        }
    }
    return false;
}

// " (it has 'productcode': names are matched letter case included)", or nothing.
void OtherCaseHint(IXMLDOMNode* element, const wchar_t* name, wchar_t (&hint)[kPhraseSize])
{
    wchar_t found[kTextSize] = {};
    hint[0] = L'\0';
    if (FindAttributeInOtherCase(element, name, found))
        TextFormatCut(hint, L" (it has '%ls': names are matched letter case included)", found);
}

// Splits a two-step query ("Files/File") into its steps.
void SplitQuery(const wchar_t* query, wchar_t (&list)[64], wchar_t (&item)[64])
{
    TextCopy(list, query);
    wchar_t* slash = wcschr(list, L'/');
    item[0] = L'\0';
    if (slash != nullptr) {
        TextCopy(item, slash + 1);
        *slash = L'\0';
    }
}

// Calls visit with each child element of parent and its name.
template <class Visit> void ForEachChildElement(IXMLDOMNode* parent, Visit visit)
{
    ComRef<IXMLDOMNode> child;
    if (parent->get_firstChild(child.Receive()) != S_OK)
        return;
    while (child) {
        DOMNodeType type = NODE_INVALID;
        BStr name;
        if (SUCCEEDED(child->get_nodeType(&type)) && type == NODE_ELEMENT &&
            SUCCEEDED(child->get_nodeName(name.Receive())))
            visit(child.Get(), name.Text());
        ComRef<IXMLDOMNode> next;
        if (child->get_nextSibling(next.Receive()) != S_OK)
            return;
        child.Swap(next);
    }
}

class Checker {
public:
    Checker(SetupDriver& driver, Report& report) : m_driver(driver), m_report(report), m_marketFileEntries(0) {}

    void CheckLayout();
    // False when there is no catalogue to read further.
    bool CheckCatalogue();
    void CheckProductInformation();
    void CheckPatchTargets();
    void CheckLists();
    void CheckVersionReader();

private:
    const wchar_t* Catalogue() const { return m_driver.m_szMarketsXml; }
    void CheckListCase(IXMLDOMNode* context, const wchar_t* query, const wchar_t* where, const wchar_t* effect);
    void CheckMarket(IXMLDOMNodeList* markets, long index, IXMLDOMNode* market);
    bool IsFirstMarketWithId(IXMLDOMNodeList* markets, long index, const wchar_t* id);
    void CheckEntry(IXMLDOMNode* element, const wchar_t* where, bool marketList);

    SetupDriver& m_driver;
    Report& m_report;
    unsigned long m_marketFileEntries; // market files (.mkt) in market lists: read through VerBridge.dll
};

void Checker::CheckLayout()
{
    wchar_t path[kTextSize] = {};
    if (m_driver.m_bPatchFolder) {
        const size_t patches = FindPatches(m_driver.m_szPatchDir, path);
        if (patches == 0) {
            m_report.Warning(m_driver.m_szPatchDir, L"The Patches folder holds no patch (*.msp).",
                             L"Updates files only, and only a product whose installed version (major.minor) equals "
                             L"the catalogue's ProductVersion; on any other it asks to install the product first.",
                             L"Add the update's patch to Patches, unless a files-only update is meant.");
        } else if (patches > 1) {
            const wchar_t* name = wcsrchr(m_driver.m_szPatchFile, L'\\');
            name = name != nullptr ? name + 1 : m_driver.m_szPatchFile;
            m_report.Warning(m_driver.m_szPatchFile,
                             Phrase(L"The Patches folder holds %lu patches; the folder search returns '%ls' first.",
                                    static_cast<unsigned long>(patches), name),
                             Phrase(L"Applies '%ls' only; the other patches are never applied.", name),
                             L"Keep exactly one patch (*.msp) in Patches.");
        }
    } else {
        if (!m_driver.StubPath(path) || !IsExistingFile(path)) {
            m_report.Error(path[0] != L'\0' ? path : m_driver.m_szSrcDir,
                           L"The installer stub _isstub.exe is missing.",
                           L"Cannot start the installation: a first installation installs nothing, and a "
                           L"reinstallation removes the installed product and then installs nothing.",
                           L"Put the installation's _isstub.exe into Files.");
        }
        wchar_t packageCode[kTextSize] = {};
        wchar_t setupIni[kTextSize] = {};
        m_driver.ReadSetupIniPackageCode(packageCode);
        m_driver.SetupIniPath(setupIni);
        if (wcscmp(packageCode, L" ") == 0) {
            m_report.Error(setupIni,
                           IsExistingFile(setupIni) ? L"Setup.ini has no PackageCode in its section Startup."
                                                    : L"Setup.ini is missing, and with it the medium's PackageCode.",
                           Phrase(L"Never recognises its own package as installed: on a machine that has it, a "
                                  L"run uninstalls and installs it again instead of saying so and ending with %d; "
                                  L"/whitelist writes a blank entry instead of the package code.",
                                  CodeOf(ExitCode::SamePackage)),
                           L"Add [Startup] PackageCode={...}, the package code of the medium's installation package.");
        } else if (!IsBracedGuid(packageCode) || HasLowerCase(packageCode)) {
            m_report.Warning(setupIni,
                             Phrase(L"PackageCode '%ls' is not a braced GUID in upper case, the form in which Windows "
                                    L"Installer reports package codes.",
                                    packageCode),
                             L"Compares it with the installed package code letter case included, so it may never "
                             L"recognise its own package as installed (and reinstalls it instead).",
                             L"Write the package code as Windows Installer reports it: {XXXXXXXX-XXXX-XXXX-XXXX-"
                             L"XXXXXXXXXXXX}, upper case.");
        }
    }
    wchar_t installer[kTextSize] = {};
    if (!m_driver.Net4InstallerPath(installer) || !IsExistingFile(installer)) {
        m_report.Warning(installer[0] != L'\0' ? installer : m_driver.m_szModuleDir,
                         L"The .NET Framework 4 installer is missing.",
                         Phrase(L"On a machine without .NET Framework 4 it cannot install the framework and ends "
                                L"with %d before the product is touched.",
                                CodeOf(ExitCode::PrerequisitesMissing)),
                         Phrase(L"Put dotNetFx40_Full_x86_x64.exe into Prereq\\Net 4 below %ls.",
                                m_driver.m_bPatchFolder ? L"Patches" : L"the source folder (Files, when it exists)"));
    }
}

bool Checker::CheckCatalogue()
{
    const Phrase effect(L"Says '%ls' and ends with %d: nothing is installed or updated.", kCatalogueNotLoaded,
                        CodeOf(ExitCode::CatalogueNotLoaded));
    const wchar_t* where = m_driver.m_bPatchFolder ? L"Patches\\Markets" : L"Files\\Markets";
    if (!IsExistingFile(Catalogue())) {
        m_report.Error(Catalogue()[0] != L'\0' ? Catalogue() : m_driver.m_szModuleDir, L"The catalogue is missing.",
                       effect,
                       Phrase(L"Put the catalogue Markets.xml into %ls (a medium with a Patches folder reads it "
                              L"there).",
                              where));
        return false;
    }
    if (m_driver.LoadMarketsXml()) {
        m_driver.ReadProductInformation();
        return true;
    }
    MarketFailure why;
    const size_t pathLength = wcslen(Catalogue());
    if (!m_driver.m_pMarketsDoc) {
        why.Set(L"The catalogue cannot be read: MSXML 3.0 is not available.");
    } else if (pathLength >= MAX_PATH) {
        // MSXML opens no file by so long a path, and says only that it failed.
        DescribeParseError(m_driver.m_pMarketsDoc.Get(), L"The catalogue cannot be loaded", why);
        why.Append(Phrase(L" Its path is %lu characters long; MSXML 3.0 loads no file by a path of %lu characters "
                          L"or more.",
                          static_cast<unsigned long>(pathLength), static_cast<unsigned long>(MAX_PATH)));
    } else {
        DescribeParseError(m_driver.m_pMarketsDoc.Get(), L"The catalogue is not a well-formed XML document", why);
    }
    m_report.Error(Catalogue(), why.text, effect,
                   pathLength >= MAX_PATH ? L"Put the medium into a folder with a shorter path."
                                          : L"Correct the document where the parser stopped.");
    return false;
}

void Checker::CheckProductInformation()
{
    IXMLDOMElement* root = m_driver.m_pMarketsRoot.Get();
    wchar_t hint[kPhraseSize] = {};
    if (m_driver.m_szProductCode[0] == L'\0') {
        OtherCaseHint(root, L"ProductCode", hint);
        m_report.Error(Catalogue(), Phrase(L"ProductCode is missing or empty%ls.", hint),
                       Phrase(L"Does nothing: every run ends at once with %d.", CodeOf(ExitCode::Done)),
                       L"Set ProductCode to the product's code, a braced GUID.");
    } else if (!IsBracedGuid(m_driver.m_szProductCode)) {
        m_report.Error(Catalogue(), Phrase(L"ProductCode '%ls' is not a braced GUID.", m_driver.m_szProductCode),
                       L"Windows Installer knows no such product: every run takes it for not installed (an update "
                       L"medium asks to install the product first; a full-installation medium starts a first installation every "
                       L"time).",
                       L"Write the product code as {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.");
    }

    if (m_driver.m_szExeName[0] == L'\0') {
        OtherCaseHint(root, L"ExeName", hint);
        m_report.Error(Catalogue(), Phrase(L"ExeName is missing or empty%ls.", hint),
                       L"Stops every run with the message that the program is running (a web update shows it and "
                       L"goes on): an empty name is found in every running program.",
                       L"Set ExeName to the product's program without .exe, e.g. ExeName=\"Corvia\".");
    } else if (EndsWithNoCase(m_driver.m_szExeName, L".exe.exe")) {
        wchar_t written[kTextSize] = {};
        TextCopy(written, m_driver.m_szExeName);
        written[wcslen(written) - 4] = L'\0';
        m_report.Warning(Catalogue(), Phrase(L"ExeName '%ls' ends in .exe.", written),
                         Phrase(L"Looks for a program named '%ls', which never matches: runs go on while the product "
                                L"is running, and the files it holds open cannot be replaced.",
                                m_driver.m_szExeName),
                         L"Write ExeName without .exe.");
    }

    // Only an update without a patch compares it with the installed version.
    const bool versionNeeded = m_driver.m_bPatchFolder && !m_driver.m_bPatchFound;
    wchar_t suggestion[64] = {};
    const wchar_t* neededEffect = L"Never finds the installed version fitting: every run asks to install the product "
                                  L"first and ends, deploying nothing.";
    if (m_driver.m_szProductVersion[0] == L'\0') {
        if (versionNeeded) {
            OtherCaseHint(root, L"ProductVersion", hint);
            m_report.Error(Catalogue(), Phrase(L"ProductVersion is missing or empty%ls.", hint), neededEffect,
                           L"Set ProductVersion to the installed major.minor that this update needs, e.g. 3.9.");
        }
    } else if (!IsInstalledVersionForm(m_driver.m_szProductVersion, suggestion)) {
        m_report.Add(versionNeeded ? Severity::Error : Severity::Warning, Catalogue(),
                     Phrase(L"ProductVersion '%ls' is not in the form Windows Installer reports: major.minor, "
                            L"decimal, no leading zeros, each at most 255.",
                            m_driver.m_szProductVersion),
                     versionNeeded ? neededEffect
                                   : L"Nothing on this medium (it has a patch, or installs the product); a files-only "
                                     L"update with this catalogue would never find the installed version fitting.",
                     suggestion[0] != L'\0' ? static_cast<const wchar_t*>(Phrase(L"Write %ls.", suggestion))
                                            : L"Write the version as major.minor, e.g. 3.9 or 3.10.");
    }

    if (m_driver.m_bPatchFolder && m_driver.m_szNextPatchProductVersion[0] == L'\0') {
        OtherCaseHint(root, L"NextPatchProductVersion", hint);
        m_report.Warning(Catalogue(), Phrase(L"NextPatchProductVersion is missing or empty%ls.", hint),
                         Phrase(L"A web update logs '%ls' and leaves the product's configuration at its old "
                                L"ProductVersion.",
                                kLogMissingNextVersion),
                         L"Set NextPatchProductVersion to the version the update brings, e.g. 3.10.");
    }
}

void Checker::CheckPatchTargets()
{
    if (!m_driver.m_bPatchFound || m_driver.m_szProductCode[0] == L'\0')
        return;
    const WindowsInstaller& msi = m_driver.Msi();
    if (!msi.Attempted() || msi.LoadError() != 0) {
        MarketFailure why;
        why.SetError(L"Windows Installer (msi.dll) could not be loaded from the system folder: ", msi.LoadError());
        m_report.Warning(m_driver.m_szPatchFile, Phrase(L"The patch's target products were not checked. %ls", why.text),
                         L"Unknown.", L"Run the check on a machine with Windows Installer.");
        return;
    }
    wchar_t targets[kTargetsSize];
    const UINT result = msi.GetSummaryText(m_driver.m_szPatchFile, PID_TEMPLATE, targets, kTargetsSize);
    if (result == ERROR_MORE_DATA) {
        m_report.Warning(m_driver.m_szPatchFile, L"The patch names too many target products to be checked.",
                         L"Unknown.", L"Check the patch's target products with Windows Installer's own tools.");
        return;
    }
    if (result != ERROR_SUCCESS) {
        MarketFailure why;
        why.SetError(L"", result);
        m_report.Error(m_driver.m_szPatchFile,
                       Phrase(L"The patch's summary information cannot be read: %ls.", why.text),
                       Phrase(L"Windows Installer cannot apply it: the run ends with %d and deploys nothing of the "
                              L"update.",
                              CodeOf(ExitCode::Done)),
                       L"Replace it with a Windows Installer patch built for this product.");
        return;
    }
    // The targets are product codes separated by semicolons.
    bool found = false;
    for (wchar_t* code = targets; code != nullptr && !found;) {
        wchar_t* next = wcschr(code, L';');
        if (next != nullptr)
            *next++ = L'\0';
        while (*code == L' ')
            ++code;
        found = EqualsNoCase(code, m_driver.m_szProductCode);
        if (next != nullptr)
            next[-1] = L';';
        code = next;
    }
    if (!found) {
        m_report.Error(m_driver.m_szPatchFile,
                       Phrase(L"The patch targets '%ls', not the catalogue's ProductCode %ls.", targets,
                              m_driver.m_szProductCode),
                       Phrase(L"Windows Installer does not apply it to the product: the run ends with %d and "
                              L"deploys nothing of the update.",
                              CodeOf(ExitCode::Done)),
                       L"Build the patch for this product, or correct the catalogue's ProductCode.");
    }
}

void Checker::CheckListCase(IXMLDOMNode* context, const wchar_t* query, const wchar_t* where, const wchar_t* effect)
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
            if (itemName[0] == L'\0' || wcscmp(name, item) != 0)
                TextCopy(itemName, name);
            if (wcscmp(name, item) != 0)
                ++misnamed;
        });
        if (wcscmp(listName, list) != 0) {
            m_report.Error(Catalogue(),
                           Phrase(L"%ls holds a list '%ls/%ls' (entries: %lu) that is not read: names are matched "
                                  L"letter case included, and here a list must be '%ls'.",
                                  where, listName, itemName[0] != L'\0' ? itemName : item, items, query),
                           effect, Phrase(L"Rename the list to %ls.", query));
        } else if (misnamed != 0) {
            m_report.Error(Catalogue(),
                           Phrase(L"%ls: entries of the list '%ls' named '%ls' are not read (%lu of them): names are "
                                  L"matched letter case included, and here an entry must be '%ls'.",
                                  where, listName, itemName, misnamed, item),
                           effect, Phrase(L"Rename the entries to %ls.", item));
        }
    });
}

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
            TextAppend(missing, missing[0] != L'\0' ? L", " : L"");
            TextAppend(missing, attribute.name);
            if (hint[0] == L'\0')
                OtherCaseHint(element, attribute.name, hint);
        }
        m_report.Error(Catalogue(), Phrase(L"%ls lacks the attribute %ls%ls.", where, missing, hint),
                       marketList ? static_cast<const wchar_t*>(
                                        Phrase(L"Logs '%.*ls' and skips it; the update then counts as not installed "
                                               L"successfully.",
                                               FirstSentenceLength(kLogIncompleteEntry), kLogIncompleteEntry))
                                  : L"Skips the entry without a word: the file is never deployed.",
                       L"Give the entry all three attributes: name, destpath and dest.");
        return;
    }

    if (wcscmp(entry.destPath, kCommonAppDataToken) != 0 && wcscmp(entry.destPath, kDatabaseToken) != 0) {
        if (EqualsNoCase(entry.destPath, kCommonAppDataToken) || EqualsNoCase(entry.destPath, kDatabaseToken)) {
            const bool database = EqualsNoCase(entry.destPath, kDatabaseToken);
            m_report.Error(Catalogue(),
                           Phrase(L"%ls has destpath '%ls': tokens are matched letter case included.", where,
                                  entry.destPath),
                           database ? L"Takes the file from Markets and deploys it below the product's install "
                                      L"folder instead of replacing the configuration database."
                                    : L"Deploys the file below the product's install folder instead of the common "
                                      L"application data folder.",
                           Phrase(L"Write destpath=\"%ls\".", database ? kDatabaseToken : kCommonAppDataToken));
        } else if (!EqualsNoCase(entry.destPath, kInstallLocationToken)) {
            m_report.Warning(Catalogue(), Phrase(L"%ls has the unknown destpath '%ls'.", where, entry.destPath),
                             L"Deploys the file below the product's install folder, as for INSTALLLOCATION.",
                             Phrase(L"Write destpath=\"%ls\", \"%ls\" or \"%ls\".", kInstallLocationToken,
                                    kCommonAppDataToken, kDatabaseToken));
        }
    }

    wchar_t source[kTextSize] = {};
    wchar_t destination[kTextSize] = {};
    if (!m_driver.ResolveEntryPaths(entry.name, entry.destPath, entry.dest, source, destination)) {
        m_report.Error(Catalogue(),
                       Phrase(L"%ls makes a path longer than %lu characters.", where,
                              static_cast<unsigned long>(kTextSize - 1)),
                       L"Does not copy the file: a path is never cut.",
                       L"Shorten the entry's name or dest, or the medium's path.");
        return;
    }
    wchar_t landing[kTextSize] = {};
    bool leavesRoot = false;
    const wchar_t* root = m_driver.EntryRoot(entry.destPath);
    if (root != nullptr && ResolveLandingPlace(root, destination, landing, leavesRoot) && leavesRoot) {
        const bool commonData = root == m_driver.m_szCommonAppData;
        m_report.Error(Catalogue(),
                       commonData ? Phrase(L"%ls has dest '%ls', which leaves the common application data folder "
                                           L"%ls: the file lands at %ls.",
                                           where, entry.dest, root, landing)
                                  : Phrase(L"%ls has dest '%ls', which leaves the product's install folder: from the "
                                           L"default one, %ls, the file lands at %ls.",
                                           where, entry.dest, root, landing),
                       L"Copies the file there all the same: outside the folder meant for it, over any file of that "
                       L"name.",
                       L"Write dest as a path below that folder, without '..' that climbs above it.");
    }
    if (!IsExistingFile(source)) {
        m_report.Error(source, Phrase(L"%ls names a file that is not on the medium.", where),
                       marketList ? L"Fails to copy it; the update then counts as not installed successfully."
                                  : L"Fails to copy it; only the log says so.",
                       wcscmp(entry.destPath, kDatabaseToken) == 0
                           ? L"Add the file, or correct the entry's name (relative to the folder above Markets)."
                           : L"Add the file, or correct the entry's name (relative to the Markets folder).");
        return;
    }
    if (!marketList || !IsMarketFileName(entry.name))
        return;
    ++m_marketFileEntries;
    MarketVersionParts parts;
    MarketFailure why;
    if (!ReadMarketFileVersion(source, parts, why)) {
        m_report.Error(source, Phrase(L"%ls has no version: %ls", where, why.text),
                       L"Keeps the installed file (a market file is never replaced by one without a version) and "
                       L"counts the update as not installed successfully; where none is installed, copies this "
                       L"unreadable one.",
                       L"Make the market file again from its XML (MediaTool encrypt) and check it with MediaTool "
                       L"version.");
    }
}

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
    if (hasId && id[0] != L'\0')
        TextFormatCut(label, L"Market '%ls'", id);
    else
        TextFormatCut(label, L"Market %ld", index + 1);

    wchar_t query[kTextSize] = {};
    wchar_t reachable[kTextSize] = {};
    const wchar_t* fixId = L"Set ID to the two letters of the installed market it serves, e.g. ID=\"DK\".";
    if (!hasId) {
        wchar_t hint[kPhraseSize] = {};
        OtherCaseHint(market, kMarketIdAttribute, hint);
        m_report.Warning(Catalogue(), Phrase(L"%ls has no ID%ls.", label, hint),
                         L"Never deploys its files: a market's files are chosen by its ID.", fixId);
    } else if (!BuildMarketQuery(id, query)) {
        m_report.Warning(Catalogue(), Phrase(L"%ls: its ID holds an apostrophe.", label),
                         L"Never deploys its files: no query can name such a market.", fixId);
    } else {
        MarketOfPreference(id, reachable);
        if (id[0] == L'\0') {
            m_report.Warning(Catalogue(), Phrase(L"%ls has an empty ID.", label),
                             L"Deploys its files only where the installed market cannot be read.", fixId);
        } else if (wcscmp(reachable, id) != 0) {
            m_report.Warning(Catalogue(), Phrase(L"%ls can never match an installed market.", label),
                             Phrase(L"Never deploys its files: the installed market is the first two letters of "
                                    L"its market preference%ls, never '%ls'.",
                                    wcscmp(reachable, L"GB") == 0 ? L", UK read as GB" : L"", id),
                             Phrase(L"Write ID=\"%ls\".", reachable));
        }
        // Setup.exe's own query for the market: every Market it selects is deployed.
        ComRef<IXMLDOMNodeList> same;
        long count = 0;
        if (SelectNodes(m_driver.m_pMarketsRoot.Get(), query, same) && SUCCEEDED(same->get_length(&count)) &&
            count > 1 && IsFirstMarketWithId(markets, index, id)) {
            m_report.Warning(Catalogue(), Phrase(L"%ld Market elements have the ID '%ls'.", count, id),
                             L"Deploys the files of every one of them, in document order: a later entry for the "
                             L"same file replaces an earlier one.",
                             L"Merge them into one Market element.");
        }
    }

    CheckListCase(market, kMarketFilesQuery, label,
                  L"Ignores the list: these files of the market are never deployed, and the update may still "
                  L"report success.");
    ComRef<IXMLDOMNodeList> files;
    if (!SelectNodes(market, kMarketFilesQuery, files))
        return;
    ComRef<IXMLDOMNode> file;
    for (unsigned long number = 1; files->nextNode(file.Receive()) == S_OK && file; ++number) {
        FileEntry entry = {};
        ReadFileEntry(file.Get(), entry);
        CheckEntry(file.Get(),
                   entry.hasName ? static_cast<const wchar_t*>(Phrase(L"%ls, file entry '%ls'", label, entry.name))
                                 : static_cast<const wchar_t*>(Phrase(L"%ls, file entry %lu", label, number)),
                   true);
    }
}

void Checker::CheckLists()
{
    IXMLDOMElement* root = m_driver.m_pMarketsRoot.Get();
    CheckListCase(root, kCommonFilesQuery, L"The root element",
                  L"Ignores the list: these common files are never deployed.");
    CheckListCase(root, kMarketsQuery, L"The root element",
                  L"Ignores the list: none of these markets' files is ever deployed.");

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
    if (!SelectNodes(root, kMarketsQuery, markets) || FAILED(markets->get_length(&count)))
        return;
    for (long i = 0; i < count; ++i) {
        ComRef<IXMLDOMNode> market;
        if (markets->get_item(i, market.Receive()) == S_OK && market)
            CheckMarket(markets.Get(), i, market.Get());
    }
}

void Checker::CheckVersionReader()
{
    wchar_t bridge[kTextSize] = {};
    if (!JoinPath(bridge, m_driver.m_szModuleDir, kVersionBridgeDll) || IsExistingFile(bridge))
        return;
    m_report.Add(m_marketFileEntries != 0 ? Severity::Error : Severity::Warning, bridge,
                 L"VerBridge.dll is missing beside Setup.exe.",
                 L"Reads no market file's version: installed market files are kept, and an update with market "
                 L"files counts as not installed successfully.",
                 L"Copy VerBridge.dll of the same build beside Setup.exe.");
}

} // namespace

int CheckCommand(Output& out, int argc, wchar_t** argv)
{
    const wchar_t* folderArgument = nullptr;
    bool json = false;
    for (int i = 0; i < argc; ++i) {
        if (EqualsNoCase(argv[i], L"--json")) {
            json = true;
        } else if (argv[i][0] == L'-' && argv[i][1] == L'-') {
            out.Error(L"MediaTool check: there is no option '%ls' (MediaTool check --help).", argv[i]);
            return kToolUsage;
        } else if (folderArgument != nullptr) {
            out.Error(L"MediaTool check: name one medium folder (MediaTool check --help).");
            return kToolUsage;
        } else {
            folderArgument = argv[i];
        }
    }
    if (folderArgument == nullptr || folderArgument[0] == L'\0') {
        out.Error(L"MediaTool check: name the medium's folder (MediaTool check --help).");
        return kToolUsage;
    }
    wchar_t folder[kTextSize] = {};
    wchar_t program[kTextSize] = {};
    const DWORD length = GetFullPathNameW(folderArgument, kTextSize, folder, nullptr);
    if (length == 0 || length >= kTextSize || !AppendBackslash(folder) || !JoinPath(program, folder, L"Setup.exe")) {
        out.Error(L"MediaTool check: the medium's path is too long.");
        return kToolUsage;
    }
    if (!IsExistingFolder(folder)) {
        out.Error(L"MediaTool check: %ls is no folder.", folder);
        return kToolUsage;
    }

    // The medium as Setup.exe finds it when started from that folder; its log is never opened.
    // No product is looked for: entries for the product's folder are read against the folder
    // it has by default.
    SetupDriver driver;
    driver.InitPathsFrom(program);
    wchar_t programFiles[kTextSize] = {};
    DefaultInstallLocation(programFiles, driver.m_szInstallLocation);
    Report report(out, json, driver.m_szModuleDir);
    Checker checker(driver, report);
    if (!IsExistingFile(program)) {
        report.Error(program, L"Setup.exe is missing.", L"Nothing runs: the medium has no setup program.",
                     L"Copy Setup.exe (the shipping build) into the medium's root folder.");
    }
    checker.CheckLayout();
    if (checker.CheckCatalogue()) {
        checker.CheckProductInformation();
        checker.CheckPatchTargets();
        checker.CheckLists();
    }
    checker.CheckVersionReader();
    return report.End();
}
