/*
 * Checks the setup driver's message texts. MessageIdFor must pick, for each message kind and
 * system locale, a string-table entry written in that locale's language that holds the marks
 * setting its kind apart, and English for any other locale. A silent run must log the text with
 * the product name put into its placeholder. An interactive run must show it in a box with the
 * product name as caption, an icon and one OK button. LanguageOf tells a text's language by script
 * or common words, MarksOf says what each kind must contain, and TextFor loads the text from the
 * test program's own string table.
 */
#include "DriverTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using testsupport::Narrow;

namespace {

// The nine kinds the tests walk through; the first test checks each of them in every language of
// kLanguages.
const MessageKind kKinds[] = {
    MessageKind::ProgramRunning, MessageKind::NotAdministrator, MessageKind::ProductMissing,
    MessageKind::SamePackage,    MessageKind::Net4Missing,      MessageKind::WindowsTooOld,
    MessageKind::RestartRequired, MessageKind::Noah4Running,    MessageKind::AnotherInstance,
};

// A language of the string table: the system locale that chooses it, the common words
// that tell a text in it from one in the others (Japanese and Chinese by their script),
// and its words for what the kinds without a name in them are about.
struct Language {
    // Compared with what LanguageOf returns, so it must be spelled as LanguageOf spells it,
    // including the Japanese and Chinese names it returns by script.
    const char* name;
    // The system locale passed to MessageIdFor to choose this language's entries.
    LCID locale;
    // Lower-case, because LanguageOf lowers the text before comparing whole words. Empty for
    // Japanese and Chinese: they score zero in the word count and are told by script instead.
    std::vector<std::wstring> commonWords;
    // The words MarksOf requires. The test matches them case-insensitively anywhere in the text,
    // so a longer word that contains one also counts.
    const wchar_t *close, *install, *administrator, *version, *yes, *no;
};

const Language kLanguages[] = {
    {"English", 1033, {L"the", L"please", L"and", L"this", L"you", L"before", L"with", L"or", L"to"},
     L"close", L"install", L"administrator", L"version", L"yes", L"no"},
    {"French", 1036, {L"le", L"la", L"les", L"vous", L"pour", L"est", L"avant", L"cette", L"sur", L"et", L"ou", L"une", L"ce"},
     L"fermer", L"installer", L"administrateur", L"version", L"oui", L"non"},
    {"Dutch", 1043, {L"het", L"een", L"u", L"deze", L"voor", L"en", L"van", L"op", L"uit", L"zal", L"dan", L"om", L"te"},
     L"sluit", L"installeer", L"systeembeheerder", L"versie", L"ja", L"nee"},
    {"German", 1031, {L"die", L"der", L"das", L"sie", L"und", L"ist", L"bitte", L"dieser", L"diese", L"um", L"mit", L"es", L"vor"},
     L"schlie\u00dfen", L"installieren", L"administrator", L"version", L"ja", L"nein"},
    {"Japanese", 1041, {}, L"\u9589\u3058", L"\u30a4\u30f3\u30b9\u30c8\u30fc\u30eb", L"\u7ba1\u7406\u8005",
     L"\u30d0\u30fc\u30b8\u30e7\u30f3", L"\u306f\u3044", L"\u3044\u3044\u3048"},
    {"Chinese", 2052, {}, L"\u5173\u95ed", L"\u5b89\u88c5", L"\u7ba1\u7406\u5458", L"\u7248\u672c", L"\u662f",
     L"\u5426"},
};
// The English entry is the reference the other locales are compared with, so it must stay first in
// kLanguages.
const Language& kEnglish = kLanguages[0];

// Lowers the copy in place with the system's case rules; empty text is returned as it came,
// without the call.
std::wstring Lower(std::wstring text)
{
    if (!text.empty())
        CharLowerBuffW(&text[0], static_cast<DWORD>(text.size()));
    return text;
}

// True when at least one character lies in first..last, both ends included; empty text gives
// false.
bool InRange(const std::wstring& text, wchar_t first, wchar_t last)
{
    return std::any_of(text.begin(), text.end(), [=](wchar_t c) { return c >= first && c <= last; });
}

// The language a text is written in: Japanese by its kana, Chinese by Han characters
// without kana, the others by which one's common words it uses most.
std::string LanguageOf(const std::wstring& text)
{
    // Kana is tested first because Japanese texts also use Han characters, so a text holding both
    // counts as Japanese.
    if (InRange(text, 0x3040, 0x30FF))
        return "Japanese";
    if (InRange(text, 0x4E00, 0x9FFF))
        return "Chinese";
    // Splits the lowered text into runs of letters. The list starts with one empty word; a letter
    // extends the last word, and a non-letter starts a new one only when the last is not empty. So
    // "close it, please." gives "close", "it", "please" and one trailing empty word that matches
    // nothing.
    std::vector<std::wstring> words(1);
    for (wchar_t c : Lower(text)) {
        if (IsCharAlphaW(c))
            words.back() += c;
        else if (!words.back().empty())
            words.emplace_back();
    }
    // Stays "no language" when no language has even one common word, since a count of zero never
    // beats a bestCount of zero.
    std::string best = "no language";
    size_t bestCount = 0;
    bool tie = false;
    for (const Language& language : kLanguages) {
        size_t count = 0;
        for (const std::wstring& word : words)
            count += std::count(language.commonWords.begin(), language.commonWords.end(), word);
        if (count > bestCount) {
            best = language.name;
            bestCount = count;
            tie = false;
        } else if (count == bestCount && count > 0) {
            tie = true;
        }
    }
    // A tie at the top gives a name no Language has, so the test's equality check fails on a text
    // that mixes languages evenly.
    return tie ? "no single language" : best;
}

// What a kind's text must hold, in the language given: the placeholder where the product's
// name goes, and what the message is about. Together these tell every kind from the others.
std::vector<std::wstring> MarksOf(MessageKind kind, const Language& language)
{
    // ProgramRunning and AnotherInstance share their marks. The marks for the .NET, Windows XP and
    // running-program kinds are the same in every language and are written in lower case, because
    // the test compares lowered text. Every kind in kKinds gets at least one mark, which the
    // test's check of the first mark relies on; values not listed get none.
    switch (kind) {
    case MessageKind::ProgramRunning:
    case MessageKind::AnotherInstance: return {L"%s", language.close};
    case MessageKind::NotAdministrator: return {language.administrator};
    case MessageKind::ProductMissing: return {L"%s", language.install};
    case MessageKind::SamePackage: return {language.version};
    case MessageKind::Net4Missing: return {L".net framework"};
    case MessageKind::WindowsTooOld: return {L"windows xp"};
    case MessageKind::RestartRequired: return {language.yes, language.no};
    case MessageKind::Noah4Running: return {L"noah"};
    }
    return {};
}

// The text the program shows for a kind on a machine with this system locale: the string
// table is linked into the test program.
std::wstring TextFor(MessageKind kind, LCID locale)
{
    // A negative id means this kind has no entry for this locale, and the text is then empty.
    const int id = MessageIdFor(kind, locale);
    wchar_t text[2048] = {};
    if (id < 0)
        return std::wstring();
    // The string table is linked into the test program, so it is loaded through the running
    // executable's module handle. LoadStringW returns 0 for an id without a string, which gives an
    // empty text.
    const int length = LoadStringW(GetModuleHandleW(nullptr), static_cast<UINT>(id), text, 2048);
    return std::wstring(text, length > 0 ? static_cast<size_t>(length) : 0);
}

// A driver in a silent run, so that messages land in its log.
class Messages : public testing::Test {
protected:
    // m_temp is declared before m_driver, so it is built first and already exists when the log is
    // opened. The silent flag makes ShowMessage write to the log instead of showing a box.
    Messages()
    {
        m_driver.OpenLog();
        m_driver.m_bSilent = true;
    }
    // Returns every line logged so far, not only this call's, so repeated calls on one fixture see
    // the log grow.
    std::vector<std::string> Show(MessageKind kind, const wchar_t* productName)
    {
        TextCopy(m_driver.m_szProductName, productName);
        m_driver.ShowMessage(kind);
        return m_temp.LogLines();
    }

    TempFolderScope m_temp;
    SetupDriver m_driver;
};

} // namespace

// For each kind: every language's text is non-empty, is in that language, holds the kind's marks,
// and has no '%' unless it has a placeholder. Other locales read the English text, and a few raw
// values have no id.
TEST(MessageIds, EachKindHasItsTextInEveryLanguage)
{
    for (MessageKind kind : kKinds) {
        // Traced as a number so that a failure names the kind.
        SCOPED_TRACE(static_cast<unsigned>(kind));
        const std::wstring english = TextFor(kind, kEnglish.locale);
        for (const Language& language : kLanguages) {
            SCOPED_TRACE(language.name);
            const std::wstring text = TextFor(kind, language.locale);
            // ASSERT ends the whole test at the first missing text, since the checks after it read
            // that text.
            ASSERT_FALSE(text.empty());
            // The German entries of these two kinds hold the English texts.
            const bool englishInGerman = language.locale == 1031 &&
                                         (kind == MessageKind::Net4Missing || kind == MessageKind::WindowsTooOld);
            if (englishInGerman) {
                EXPECT_EQ(Narrow(english), Narrow(text));
                continue;
            }
            EXPECT_EQ(language.name, LanguageOf(text)) << Narrow(text);
            for (const std::wstring& mark : MarksOf(kind, language))
                EXPECT_NE(std::wstring::npos, Lower(text).find(Lower(mark))) << Narrow(mark) << " not in " << Narrow(text);
            // Only texts whose first mark is the placeholder may hold '%'. The others are shown
            // without formatting, so a '%' in them would appear as it stands.
            if (MarksOf(kind, language).front() != L"%s") {
                EXPECT_EQ(std::wstring::npos, text.find(L'%')) << Narrow(text);
            }
        }
        // Other regions of the same languages, and any other locale, read English.
        for (LCID other : {3079u, 4108u, 2067u, 2057u, 1028u, 0u})
            EXPECT_EQ(Narrow(english), Narrow(TextFor(kind, other))) << other;
    }
    // MessageIdFor must return -1 for each of these raw values.
    for (unsigned kind : {0u, 5u, 7u, 12u, 0xFFFFFFFFu})
        EXPECT_EQ(-1, MessageIdFor(static_cast<MessageKind>(kind), kEnglish.locale)) << kind;
}

// Ties the English string table to the texts:: constants that the other tests compare logs and
// boxes with. The placeholder kinds are checked with "%s" left unfilled, and AnotherInstance
// carries the same text as ProgramRunning.
TEST(MessageIds, TheEnglishTextsAreTheOnesTheTestsExpect)
{
    const struct {
        MessageKind kind;
        std::string text;
    } cases[] = {
        {MessageKind::ProgramRunning, texts::ProgramRunning("%s")},
        {MessageKind::NotAdministrator, texts::kNotAdministrator},
        {MessageKind::ProductMissing, texts::ProductMissing("%s")},
        {MessageKind::SamePackage, texts::kSamePackage},
        {MessageKind::Net4Missing, texts::kNet4Missing},
        {MessageKind::WindowsTooOld, texts::kWindowsTooOld},
        {MessageKind::RestartRequired, texts::kRestartQuestion},
        {MessageKind::Noah4Running, texts::kNoah4Running},
        {MessageKind::AnotherInstance, texts::ProgramRunning("%s")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, Narrow(TextFor(c.kind, kEnglish.locale))) << static_cast<unsigned>(c.kind);
}

// All cases run on one driver and its log grows, so expected gathers each case's line and the
// whole log is compared each time; this catches a missing or an extra line. AnotherInstance puts
// "Setup.exe" into the placeholder rather than the product name. An empty name leaves the
// placeholder empty, and a name holding "%s" is put in as it is rather than formatted again.
TEST_F(Messages, SilentRunLogsTheTextWithItsPlaceholderFilled)
{
    const struct {
        MessageKind kind;
        const wchar_t* productName;
        std::string line;
    } cases[] = {
        {MessageKind::ProgramRunning, L"Corvia", texts::ProgramRunning("Corvia")},
        {MessageKind::AnotherInstance, L"Corvia", texts::ProgramRunning("Setup.exe")},
        {MessageKind::ProductMissing, L"", texts::ProductMissing("")},
        {MessageKind::NotAdministrator, L"Corvia", texts::kNotAdministrator},
        // A text without a placeholder is not formatted: a product name with % stays as it is.
        {MessageKind::Noah4Running, L"100% %s", texts::kNoah4Running},
        {MessageKind::ProgramRunning, L"100% %s", texts::ProgramRunning("100% %s")},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        expected.push_back(c.line);
        EXPECT_EQ(expected, Show(c.kind, c.productName)) << c.line;
    }
}

// The fixture's log starts empty, so an empty result means neither raw value wrote a line.
TEST_F(Messages, KindWithoutTextShowsAndLogsNothing)
{
    EXPECT_TRUE(Show(static_cast<MessageKind>(5), L"Corvia").empty());
    EXPECT_TRUE(Show(static_cast<MessageKind>(0), L"Corvia").empty());
}

// Without the silent flag each kind is shown in a box. Its caption is the product name and its
// text has the name filled in. The running-program and missing-product kinds get an error icon,
// the others a warning, and every box has only an OK button.
TEST(MessageBoxes, EveryKindShowsItsTextCaptionAndIcon)
{
    TempFolderScope temp;
    SetupDriver driver;
    driver.OpenLog();
    TextCopy(driver.m_szProductName, L"Corvia");
    const struct {
        MessageKind kind;
        std::string text;
        UINT icon;
    } cases[] = {
        {MessageKind::ProgramRunning, texts::ProgramRunning("Corvia"), MB_ICONERROR},
        {MessageKind::NotAdministrator, texts::kNotAdministrator, MB_ICONWARNING},
        {MessageKind::ProductMissing, texts::ProductMissing("Corvia"), MB_ICONERROR},
        {MessageKind::SamePackage, texts::kSamePackage, MB_ICONWARNING},
        {MessageKind::Net4Missing, texts::kNet4Missing, MB_ICONWARNING},
        {MessageKind::WindowsTooOld, texts::kWindowsTooOld, MB_ICONWARNING},
        {MessageKind::Noah4Running, texts::kNoah4Running, MB_ICONWARNING},
        {MessageKind::AnotherInstance, texts::ProgramRunning("Setup.exe"), MB_ICONERROR},
    };
    testsupport::BoxAnswerer user({});
    // Boxes are matched with cases by position, so the calls must follow the order of cases.
    for (const auto& c : cases)
        driver.ShowMessage(c.kind);
    const std::vector<testsupport::Box> boxes = user.Boxes();
    ASSERT_EQ(std::size(cases), boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i) {
        SCOPED_TRACE(static_cast<unsigned>(cases[i].kind));
        EXPECT_EQ(L"Corvia", boxes[i].caption);
        EXPECT_EQ(cases[i].text, Narrow(boxes[i].text));
        EXPECT_EQ(cases[i].icon, boxes[i].icon);
        EXPECT_EQ(std::vector<std::wstring>{L"OK"}, boxes[i].buttons);
    }
    EXPECT_TRUE(temp.LogLines().empty()) << "an interactive run shows, and does not log";
}
