/*
 * Tests how the setup driver reads the market preference and the component configuration from an
 * install folder, rewrites the product configuration after a web update, and replaces the
 * configuration database from the patch medium. Each fixture test builds a silent driver with its
 * log open and its install location set to a fresh temporary folder. The test writes the files a
 * case needs, calls one driver operation, and then inspects the driver's text fields, the files on
 * disk and the log lines. A helper class keeps a file open with read-only sharing so that
 * replacing it fails, which drives the error paths with real files. The last test calls
 * FileReplacement directly.
 */
#include "DriverTestSupport.h"

#include "Files.h"
#include "Xml.h"

#include <gtest/gtest.h>

using testsupport::Contains;
using testsupport::ContainsInOrder;
using testsupport::CountStartingWith;
using testsupport::IsFile;
using testsupport::StartsWith;
using testsupport::Narrow;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

namespace {

// Every generated document starts with this declaration, ended by CRLF, so each fixture file is a
// complete document as written to disk.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";

// Puts rootAttributes into the root element verbatim; an empty argument gives a root with no
// attributes, which the XX case below relies on.
std::string MarketPreference(const std::string& rootAttributes)
{
    return kDeclaration + "<MarketPreference " + rootAttributes + "/>";
}

// The settings text is inserted raw inside the
// configuration/userSettings/Valdane.Ostrivel.Properties.Settings nesting, so callers pass
// ready-made setting elements.
std::string ComponentConfig(const std::string& settings)
{
    return kDeclaration + "<configuration><userSettings><Valdane.Ostrivel.Properties.Settings>" + settings +
           "</Valdane.Ostrivel.Properties.Settings></userSettings></configuration>";
}

// The value argument is the element's inner XML, so it can be a value element, some other element
// or nothing at all. The lower-case name used in one case shows that the driver matches this name
// case-sensitively.
std::string DatabaseSetting(const std::string& value, const std::string& name = "AttachDBFilename")
{
    return "<setting name=\"" + name + "\" serializeAs=\"String\">" + value + "</setting>";
}

// A silent driver whose install location is a folder of the test.
class ProductConfig : public testing::Test {
protected:
    // The log is opened first so that m_temp's log lines show what each operation writes. The
    // install location is the temporary folder's path, which ends in a backslash, so the tests
    // append relative names to it directly.
    ProductConfig()
    {
        m_driver.OpenLog();
        m_driver.m_bSilent = true;
        TextCopy(m_driver.m_szInstallLocation, m_install.Path().c_str());
    }
    // Joins rel straight onto the install path, relying on that path's trailing backslash.
    std::wstring Installed(const std::wstring& rel) const { return m_install.Path() + rel; }

    // The field after a read of a file with content by the operation, the field holding
    // before when the read began.
    std::wstring ReadInto(wchar_t (&field)[kTextSize], const wchar_t* before,
                          void (SetupDriver::*read)(const wchar_t*), const std::wstring& path, const std::string& content)
    {
        // Writes the file, sets the field to the sentinel and then calls the member function
        // through the pointer. If the returned text still equals before, the read left the field
        // alone.
        EXPECT_TRUE(WriteBytes(path, content));
        TextCopy(field, before);
        (m_driver.*read)(path.c_str());
        // Copies the array up to its terminator, so later reads into the same field cannot change
        // the value the caller compares.
        return field;
    }

    // Members are constructed in declaration order and destroyed in reverse, so m_com, m_temp and
    // m_install all outlive m_driver; m_temp also supplies the log lines the tests read.
    ComScope m_com;
    TempFolderScope m_temp;
    TempDir m_install;
    SetupDriver m_driver;
};

// Holds a file open for reading, sharing it only with readers, as a running product
// holds its files: it can be read but not replaced.
class HeldFile {
public:
    // Opens the file with GENERIC_READ and FILE_SHARE_READ only, so any later open that asks for
    // write or delete access fails while this handle lives. A failed open stores
    // INVALID_HANDLE_VALUE, which Held reports as false.
    explicit HeldFile(const std::wstring& path)
        : m_handle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr))
    {
    }
    ~HeldFile()
    {
        if (m_handle != INVALID_HANDLE_VALUE)
            CloseHandle(m_handle);
    }
    // Copying is deleted so that only one object ever closes the handle.
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    bool Held() const { return m_handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_handle;
};

} // namespace

TEST_F(ProductConfig, MarketIsTheFirstTwoLettersOfTheIdWithUkAsGb)
{
    // An ID gives its first two characters, with an upper-case UK mapped to GB, as in UK01 giving
    // GB. A shorter ID is taken whole, and a lower-case uk is not mapped. A missing ID attribute,
    // including the wrongly cased Id, leaves the XX sentinel. Ålborg gives Ål, so the count is in
    // wide characters after the file is decoded.
    const struct {
        std::string attributes;
        const wchar_t* country;
    } cases[] = {
        {"ID=\"UK01\"", L"GB"}, {"ID=\"DK02\"", L"DK"},  {"ID=\"uk01\"", L"uk"}, {"ID=\"N\"", L"N"},
        {"ID=\"UK\"", L"GB"},   {"ID=\"\"", L""},        {"Id=\"DK\"", L"XX"},   {"", L"XX"},
        {"ID=\"Ålborg\"", L"Ål"},
    };
    // All cases overwrite the same file, and each one starts from a fresh XX.
    const std::wstring path = Installed(L"Market.Pref");
    for (const auto& c : cases) {
        EXPECT_EQ(c.country, ReadInto(m_driver.m_szCountry, L"XX", &SetupDriver::ReadMarketPreference, path,
                                      MarketPreference(c.attributes)))
            << c.attributes;
    }
    // Unreadable files leave the market as it was.
    for (const std::string& broken : {std::string(), std::string("<Market ID=\"DK\">"), std::string("not xml")})
        EXPECT_EQ(L"XX", ReadInto(m_driver.m_szCountry, L"XX", &SetupDriver::ReadMarketPreference, path, broken)) << broken;
    // Neither the parsed files nor the unreadable ones write anything to the log.
    EXPECT_TRUE(m_temp.LogLines().empty());
}

TEST_F(ProductConfig, DatabasePathIsTheLastSettingWithAValue)
{
    // With two matching settings the later value wins, and a later setting without a value element
    // does not erase an earlier one. An empty value element clears the field. A setting with no
    // children, or with a differently cased name, leaves the unchanged sentinel.
    const struct {
        const char* name;
        std::string settings;
        const wchar_t* path;
    } cases[] = {
        {"one", DatabaseSetting("<value>C:\\Data\\A.sdf</value>"), L"C:\\Data\\A.sdf"},
        {"two", DatabaseSetting("<value>C:\\A.sdf</value>") + DatabaseSetting("<value>D:\\B.sdf</value>"),
         L"D:\\B.sdf"},
        {"second without value", DatabaseSetting("<value>C:\\A.sdf</value>") + DatabaseSetting("<other/>"),
         L"C:\\A.sdf"},
        {"empty value", DatabaseSetting("<value></value>"), L""},
        {"no children", DatabaseSetting(""), L"unchanged"},
        {"other setting", DatabaseSetting("<value>C:\\A.sdf</value>", "attachdbfilename"), L"unchanged"},
    };
    const std::wstring path = Installed(L"Valdane.Ostrivel.Configuration.dll.config");
    for (const auto& c : cases) {
        // Each case rewrites the component configuration file under the install folder, then reads
        // it into the database path field.
        EXPECT_EQ(c.path, ReadInto(m_driver.m_szOstrivelDbPath, L"unchanged", &SetupDriver::ReadDatabaseSetting, path,
                                   ComponentConfig(c.settings)))
            << c.name;
    }
}

TEST_F(ProductConfig, MarketPreferenceIsFoundInTheOldOrTheNewLocation)
{
    // The install path ends in a backslash, so DATA follows it directly in the expected log lines.
    const std::string install = Narrow(m_install.Path());
    const std::string oldLine = "Market file found in old location: " + install + "DATA\\Market.Pref";
    const std::string newLine = "Using new Market file location: " + install + "DATA\\Market\\Market.Pref";
    ASSERT_TRUE(WriteBytes(Installed(L"Valdane.Ostrivel.Configuration.dll.config"),
                           ComponentConfig(DatabaseSetting("<value>C:\\Db\\Config.sdf</value>"))));

    // What each call logs about the market file: the one place it reads it from.
    const auto marketLines = [this] {
        std::vector<std::string> lines;
        // NewLogLines gives only the lines written since its previous call, so each call of this
        // lambda sees what a single LocateMarketAndDatabase run logged.
        for (const std::string& line : m_temp.NewLogLines()) {
            if (StartsWith(line, "Market file found") || StartsWith(line, "Using new Market file"))
                lines.push_back(line);
        }
        return lines;
    };

    m_driver.LocateMarketAndDatabase(); // neither: the new place
    // With no market file in either place, the country is left empty, while the database path is
    // still read from the component configuration written above.
    EXPECT_EQ(std::wstring(), m_driver.m_szCountry);
    EXPECT_EQ(std::wstring(L"C:\\Db\\Config.sdf"), m_driver.m_szOstrivelDbPath);
    EXPECT_EQ(std::vector<std::string>{newLine}, marketLines());

    // Only the new location exists, so the market comes from it and the log still names the new
    // place.
    ASSERT_TRUE(WriteBytes(Installed(L"DATA\\Market\\Market.Pref"), MarketPreference("ID=\"DK01\"")));
    m_driver.LocateMarketAndDatabase();
    EXPECT_EQ(std::wstring(L"DK"), m_driver.m_szCountry);
    EXPECT_EQ(std::vector<std::string>{newLine}, marketLines());

    ASSERT_TRUE(WriteBytes(Installed(L"DATA\\Market.Pref"), MarketPreference("ID=\"SE01\"")));
    m_driver.LocateMarketAndDatabase(); // both: the old one wins
    EXPECT_EQ(std::wstring(L"SE"), m_driver.m_szCountry);
    EXPECT_EQ(std::vector<std::string>{oldLine}, marketLines());

    // A location without its trailing backslash finds the same files.
    std::wstring bare = m_install.Path();
    // Drops the trailing backslash, so the driver must add the separator itself before appending
    // DATA.
    bare.pop_back();
    TextCopy(m_driver.m_szInstallLocation, bare.c_str());
    // Clearing the country first shows that SE comes from this call and not from the previous one.
    TextClear(m_driver.m_szCountry);
    m_driver.LocateMarketAndDatabase();
    EXPECT_EQ(std::wstring(L"SE"), m_driver.m_szCountry);
    EXPECT_EQ(std::vector<std::string>{oldLine}, marketLines());
}

TEST_F(ProductConfig, APatchMakesTheProductConfigurationWritable)
{
    const std::wstring config = Installed(L"Valdane.Zeph.Config.dll.config");
    ASSERT_TRUE(WriteBytes(config, kDeclaration + "<configuration/>"));
    // The locate step must leave both attributes in place. Only the patch preparation clears
    // read-only, and it keeps hidden.
    ASSERT_TRUE(SetFileAttributesW(config.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    const DWORD both = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
    m_driver.LocateMarketAndDatabase();
    EXPECT_EQ(both, GetFileAttributesW(config.c_str()) & both);
    m_driver.PrepareConfigurationForPatch();
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN), GetFileAttributesW(config.c_str()) & both);
}

// ---- The product configuration after a web update ------------------------------------

namespace {

// Adds an XML reader over the same Zeph product configuration that UpdateProductVersionInConfig
// rewrites, so tests can check each appSettings entry after an update.
class WebUpdateConfig : public ProductConfig {
protected:
    std::wstring Config() const { return Installed(L"Valdane.Zeph.Config.dll.config"); }

    // The value attribute of each add element with key, in document order ("-" for none).
    std::vector<std::string> Values(const std::string& key)
    {
        ComRef<IXMLDOMDocument2> document;
        EXPECT_TRUE(SUCCEEDED(CreateXmlDocument(document)));
        EXPECT_TRUE(LoadXmlFile(document.Get(), Config().c_str()));
        ComRef<IXMLDOMNodeList> adds;
        std::vector<std::string> values;
        ComRef<IXMLDOMElement> root;
        // Only appSettings children of the root are selected, so the ProductVersion element
        // outside appSettings never counts. A missing root or a failed selection gives an empty
        // list.
        if (document->get_documentElement(root.Receive()) != S_OK ||
            !SelectNodes(root.Get(), L"appSettings/add", adds))
            return values;
        ComRef<IXMLDOMNode> add;
        while (adds->nextNode(add.Receive()) == S_OK && add) {
            ComRef<IXMLDOMNamedNodeMap> attributes;
            add->get_attributes(attributes.Receive());
            wchar_t text[kTextSize] = {};
            // Keys are compared exactly, so readytoinstall and ReadyToInstall are separate
            // entries.
            if (!ReadAttribute(attributes.Get(), L"key", text) || Narrow(text) != key)
                continue;
            // The same buffer is reused for the value. A missing value attribute records "-", so
            // an entry without a value keeps its place in the order.
            values.push_back(ReadAttribute(attributes.Get(), L"value", text) ? Narrow(text) : "-");
        }
        return values;
    }
};

// Holds two exact-case entries for each key, one with a value and one without. It also holds a
// lower-case key, an unrelated key and a ProductVersion element outside appSettings, so the tests
// can show which of these the update rewrites.
const std::string kSettings =
    kDeclaration +
    "<configuration>\r\n  <appSettings>\r\n"
    "    <add key=\"ReadyToInstall\" value=\"true\"/>\r\n"
    "    <add key=\"ProductVersion\" value=\"3.9\"/>\r\n"
    "    <add key=\"readytoinstall\" value=\"true\"/>\r\n"
    "    <add key=\"ProductVersion\"/>\r\n"
    "    <add key=\"ReadyToInstall\"/>\r\n"
    "    <add key=\"Other\" value=\"kept\"/>\r\n"
    "  </appSettings>\r\n  <ProductVersion value=\"outside\"/>\r\n</configuration>\r\n";

// The log line expected whenever the next patch version is empty.
const char kNoNextVersion[] = "Missing NextPatchProductVersion in Markets.xml";
} // namespace

TEST_F(WebUpdateConfig, ReadyToInstallAndTheNextVersionAreSetInEveryMatchingEntry)
{
    ASSERT_TRUE(WriteBytes(Config(), kSettings));
    ASSERT_TRUE(SetFileAttributesW(Config().c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    TextCopy(m_driver.m_szNextPatchProductVersion, L"3.10");
    m_driver.UpdateProductVersionInConfig();

    // Both ReadyToInstall entries, including the one that had no value, become false, and both
    // ProductVersion entries become 3.10. The lower-case key, Other and the outside element are
    // left as they were.
    EXPECT_EQ((std::vector<std::string>{"false", "false"}), Values("ReadyToInstall"));
    EXPECT_EQ((std::vector<std::string>{"3.10", "3.10"}), Values("ProductVersion"));
    EXPECT_EQ(std::vector<std::string>{"true"}, Values("readytoinstall"));
    EXPECT_EQ(std::vector<std::string>{"kept"}, Values("Other"));
    EXPECT_NE(std::string::npos, ReadBytes(Config()).find("<ProductVersion value=\"outside\"/>"));
    // Made writable; otherwise the installed file keeps its attributes.
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN),
              GetFileAttributesW(Config().c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    // After a successful save, no .new~ file is left beside the configuration.
    EXPECT_FALSE(IsFile(Config() + L".new~"));
    const std::vector<std::string> lines = m_temp.LogLines();
    EXPECT_TRUE(ContainsInOrder(lines, {"Updating Product Version in config...", "Success Saving '" + Narrow(Config()) + "'"}));
    EXPECT_FALSE(Contains(lines, kNoNextVersion));
}

TEST_F(WebUpdateConfig, WithoutANextVersionOnlyReadyToInstallChanges)
{
    ASSERT_TRUE(WriteBytes(Config(), kSettings));
    // The next version is left as the driver starts it, so the version entries keep 3.9 and no
    // attribute. ReadyToInstall still changes, and the missing-version line comes before the save
    // line.
    m_driver.UpdateProductVersionInConfig();
    EXPECT_EQ((std::vector<std::string>{"false", "false"}), Values("ReadyToInstall"));
    EXPECT_EQ((std::vector<std::string>{"3.9", "-"}), Values("ProductVersion"));
    EXPECT_TRUE(ContainsInOrder(m_temp.LogLines(), {"Updating Product Version in config...", kNoNextVersion,
                                                    "Success Saving '" + Narrow(Config()) + "'"}));
}

TEST_F(WebUpdateConfig, AMissingOrUnreadableFileIsNeitherCreatedNorChanged)
{
    TextCopy(m_driver.m_szNextPatchProductVersion, L"3.10");
    // With no file, the update logs only its start line and does not create the file.
    m_driver.UpdateProductVersionInConfig();
    EXPECT_FALSE(IsFile(Config()));

    // Not well-formed: made writable all the same, and left as it was.
    ASSERT_TRUE(WriteBytes(Config(), "<configuration>"));
    ASSERT_TRUE(SetFileAttributesW(Config().c_str(), FILE_ATTRIBUTE_READONLY));
    // The malformed file is made writable before parsing fails, so read-only is cleared while the
    // content stays byte for byte.
    m_driver.UpdateProductVersionInConfig();
    EXPECT_EQ("<configuration>", ReadBytes(Config()));
    EXPECT_EQ(0u, GetFileAttributesW(Config().c_str()) & FILE_ATTRIBUTE_READONLY);
    // Neither is saved, nor is saving tried.
    const std::vector<std::string> lines = m_temp.LogLines();
    // Two runs give two start lines, and there is no save line of either kind, so a file that
    // cannot be loaded is never written.
    EXPECT_EQ(2u, CountStartingWith(lines, "Updating Product Version in config..."));
    EXPECT_EQ(0u, CountStartingWith(lines, "Success Saving"));
    EXPECT_EQ(0u, CountStartingWith(lines, "Error Saving"));
}

TEST_F(WebUpdateConfig, AFileThatCannotBeReplacedIsLeftWholeAndTheErrorLogged)
{
    ASSERT_TRUE(WriteBytes(Config(), kSettings));
    TextCopy(m_driver.m_szNextPatchProductVersion, L"3.10");
    {
        // The handle is closed at the end of this block, before the checks read the file back.
        HeldFile held(Config());
        ASSERT_TRUE(held.Held());
        m_driver.UpdateProductVersionInConfig();
    }
    // The file is byte-identical to what was written, no temporary remains, and the error line
    // names the full path.
    EXPECT_EQ(kSettings, ReadBytes(Config()));
    EXPECT_FALSE(IsFile(Config() + L".new~"));
    const std::vector<std::string> lines = m_temp.LogLines();
    EXPECT_TRUE(Contains(lines, "Error Saving '" + Narrow(Config()) + "'"));
    EXPECT_EQ(0u, CountStartingWith(lines, "Success Saving"));
}

// ---- The configuration database ----------------------------------------------------

TEST_F(ProductConfig, TheMediumsDatabaseReplacesTheInstalledOne)
{
    // The database name the driver looks for in the patch folder is OstrivelConfiguration.sdf, as
    // the source below shows.
    TempDir patches;
    TextCopy(m_driver.m_szPatchDir, patches.Path().c_str());
    const std::wstring installed = Installed(L"Db\\OstrivelConfiguration.sdf");
    TextCopy(m_driver.m_szOstrivelDbPath, installed.c_str());
    ASSERT_TRUE(WriteBytes(installed, "old database"));

    // Nothing on the medium: nothing happens, nothing is logged.
    m_driver.CopyConfigurationDatabase();
    EXPECT_EQ("old database", ReadBytes(installed));

    // A read-only, hidden database is replaced; the copy of a read-only source is made writable.
    const std::wstring source = patches.Path() + L"OstrivelConfiguration.sdf";
    ASSERT_TRUE(WriteBytes(source, "new database"));
    // The source is read-only and the destination is read-only and hidden. The result has neither
    // attribute, so the replaced database ends up writable and visible.
    ASSERT_TRUE(SetFileAttributesW(source.c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(SetFileAttributesW(installed.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    m_driver.CopyConfigurationDatabase();
    EXPECT_EQ("new database", ReadBytes(installed));
    EXPECT_EQ(0u, GetFileAttributesW(installed.c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    // A successful replacement writes nothing to the log.
    EXPECT_TRUE(m_temp.LogLines().empty());
    SetFileAttributesW(source.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(ProductConfig, ADatabaseThatCannotBeReplacedStaysAsItWasAndTheErrorIsLogged)
{
    TempDir patches;
    TextCopy(m_driver.m_szPatchDir, patches.Path().c_str());
    ASSERT_TRUE(WriteBytes(patches.Path() + L"OstrivelConfiguration.sdf", "new database"));
    const std::wstring installed = Installed(L"OstrivelConfiguration.sdf");
    ASSERT_TRUE(WriteBytes(installed, "old database"));
    TextCopy(m_driver.m_szOstrivelDbPath, installed.c_str());
    {
        // Holding the installed file makes the replacement fail: the old bytes remain, no
        // temporary is left, and something is logged.
        HeldFile held(installed);
        ASSERT_TRUE(held.Held());
        m_driver.CopyConfigurationDatabase();
    }
    EXPECT_EQ("old database", ReadBytes(installed));
    EXPECT_FALSE(IsFile(installed + L".new~"));
    EXPECT_FALSE(ReadBytes(m_temp.LogPath()).empty());

    // No known database path: the copy fails with the system's text for it.
    TextClear(m_driver.m_szOstrivelDbPath);
    // The log size before the call is used as the search offset, so only text written by this call
    // can match.
    const size_t before = ReadBytes(m_temp.LogPath()).size();
    m_driver.CopyConfigurationDatabase();
    EXPECT_NE(std::string::npos, ReadBytes(m_temp.LogPath()).find("Path not found", before));
}

TEST(SafeCopy, TheInstalledFileIsEitherOldOrWholeAndNothingIsLeftBehind)
{
    TempDir dir;
    const std::wstring source = dir.Path() + L"source.bin";
    const std::wstring installed = dir.Path() + L"installed.bin";
    ASSERT_TRUE(WriteBytes(source, "new"));
    ASSERT_TRUE(WriteBytes(installed, "old"));
    // Holds the destination with the test folder as its only root, then replaces it from a file.
    // The result is a Win32 error code, with 0 meaning success.
    const auto copy = [&dir](const std::wstring& from, const std::wstring& to) {
        FileReplacement file;
        const wchar_t* const roots[] = {dir.Path().c_str()};
        file.Hold(to.c_str(), roots);
        return file.Replace(ReplacementSource::File(from.c_str()));
    };

    // A missing source gives file-not-found and a missing destination folder gives path-not-found,
    // and neither failure touches the installed file.
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), copy(dir.Path() + L"none.bin", installed));
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), copy(source, dir.Path() + L"no folder\\x.bin"));
    EXPECT_EQ("old", ReadBytes(installed));

    // A copy left over from an interrupted run is no obstacle.
    ASSERT_TRUE(WriteBytes(installed + L".new~", "stale"));
    // A read-only leftover temporary and a read-only hidden source still allow a full replacement,
    // and the leftover is removed.
    ASSERT_TRUE(SetFileAttributesW((installed + L".new~").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(SetFileAttributesW(source.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(0u, copy(source, installed));
    EXPECT_EQ("new", ReadBytes(installed));
    EXPECT_FALSE(IsFile(installed + L".new~"));
    for (const std::wstring& path : {source, installed})
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}
