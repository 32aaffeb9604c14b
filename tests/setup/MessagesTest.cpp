#include "DriverTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Message kinds by their historical numbers, as the tables below list them.
MessageKind K(unsigned kind)
{
    return static_cast<MessageKind>(kind);
}

const LCID kEnglishUs = 1033, kFrench = 1036, kDutch = 1043, kGerman = 1031, kJapanese = 1041, kChinese = 2052;

// A driver in a silent run, so that messages land in its log.
class Messages : public testing::Test {
protected:
    Messages()
    {
        m_driver.OpenLog();
        m_driver.m_bSilent = true;
    }
    std::vector<std::string> Show(unsigned kind, const wchar_t* productName)
    {
        TextCopy(m_driver.m_szProductName, productName);
        m_driver.ShowMessage(K(kind));
        return m_temp.LogLines();
    }

    TempFolderScope m_temp;
    SetupDriver m_driver;
};

} // namespace

TEST(MessageIds, EachKindHasItsTextInEveryLanguage)
{
    const struct {
        unsigned kind;
        int english, french, dutch, german, japanese, chinese;
    } rows[] = {
        {1, 115, 129, 127, 128, 130, 131}, {2, 116, 117, 118, 119, 120, 121},  {3, 114, 124, 126, 125, 123, 122},
        {4, 108, 109, 111, 110, 112, 113}, {6, 152, 153, 154, 155, 156, 157},  {8, 146, 147, 148, 149, 150, 151},
        {9, 158, 159, 160, 161, 162, 163}, {10, 170, 171, 172, 173, 174, 175}, {11, 115, 129, 127, 128, 130, 131},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        EXPECT_EQ(row.english, MessageIdFor(K(row.kind), kEnglishUs));
        EXPECT_EQ(row.french, MessageIdFor(K(row.kind), kFrench));
        EXPECT_EQ(row.dutch, MessageIdFor(K(row.kind), kDutch));
        EXPECT_EQ(row.german, MessageIdFor(K(row.kind), kGerman));
        EXPECT_EQ(row.japanese, MessageIdFor(K(row.kind), kJapanese));
        EXPECT_EQ(row.chinese, MessageIdFor(K(row.kind), kChinese));
        // Other regions of the same languages, and any other locale, read English.
        for (LCID other : {3079u, 4108u, 2067u, 2057u, 1028u, 0u})
            EXPECT_EQ(row.english, MessageIdFor(K(row.kind), other)) << other;
    }
    for (unsigned kind : {0u, 5u, 7u, 12u, 0xFFFFFFFFu})
        EXPECT_EQ(-1, MessageIdFor(K(kind), kEnglishUs)) << kind;
}

TEST_F(Messages, SilentRunLogsTheTextWithItsPlaceholderFilled)
{
    const struct {
        unsigned kind;
        const wchar_t* productName;
        std::string line;
    } cases[] = {
        {1, L"Corvia", "Please close the application Corvia and try again."},
        {11, L"Corvia", "Please close the application Setup.exe and try again."},
        {3, L"", "Please install the application   before executing this update."},
        {2, L"Corvia",
         "You do not have sufficient privileges to complete this installation for all users of the machine.  Log on "
         "as an administrator and then retry this installation."},
        // A text without a placeholder is not formatted: a product name with % stays as it is.
        {10, L"100% %s", "Please close Noah 4 before proceeding with this update."},
        {1, L"100% %s", "Please close the application 100% %s and try again."},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        expected.push_back(c.line);
        EXPECT_EQ(expected, Show(c.kind, c.productName)) << c.line;
    }
}

TEST_F(Messages, KindWithoutTextShowsAndLogsNothing)
{
    EXPECT_TRUE(Show(5, L"Corvia").empty());
    EXPECT_TRUE(Show(0, L"Corvia").empty());
}

TEST(MessageBoxes, EveryKindShowsItsTextCaptionAndIcon)
{
    TempFolderScope temp;
    SetupDriver driver;
    driver.OpenLog();
    TextCopy(driver.m_szProductName, L"Corvia");
    const struct {
        unsigned kind;
        std::wstring text;
        UINT icon;
    } cases[] = {
        {1, L"Please close the application Corvia and try again.", MB_ICONERROR},
        {2,
         L"You do not have sufficient privileges to complete this installation for all users of the machine.  Log "
         L"on as an administrator and then retry this installation.",
         MB_ICONWARNING},
        {3, L"Please install the application Corvia  before executing this update.", MB_ICONERROR},
        {4,
         L"A newer or same version of this application is already installed on this computer. If you wish to "
         L"install this version, please uninstall the installed version first.",
         MB_ICONWARNING},
        {6,
         L"Microsoft .NET Framework 4 needs to be installed before this installation can continue. It will be "
         L"started next and once complete this installation will continue.",
         MB_ICONWARNING},
        {8,
         L"Microsoft Windows XP with Service Pack 3 or higher is required for this installation to continue.  "
         L"Please install and then retry this installation.",
         MB_ICONWARNING},
        {10, L"Please close Noah 4 before proceeding with this update.", MB_ICONWARNING},
        {11, L"Please close the application Setup.exe and try again.", MB_ICONERROR},
    };
    testsupport::BoxAnswerer user({});
    for (const auto& c : cases)
        driver.ShowMessage(K(c.kind));
    const std::vector<testsupport::Box> boxes = user.Boxes();
    ASSERT_EQ(std::size(cases), boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i) {
        SCOPED_TRACE(cases[i].kind);
        EXPECT_EQ(L"Corvia", boxes[i].caption);
        EXPECT_EQ(cases[i].text, boxes[i].text);
        EXPECT_EQ(cases[i].icon, boxes[i].icon);
        EXPECT_EQ(std::vector<std::wstring>{L"OK"}, boxes[i].buttons);
    }
    EXPECT_TRUE(temp.LogLines().empty()) << "an interactive run shows, and does not log";
}
