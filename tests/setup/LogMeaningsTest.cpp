// Every text Setup.exe writes to its log has its meaning beside it, which MediaTool explain reads:
// a text added to LogTexts.h without one would leave explain calling its lines foreign. The list
// of names is taken from LogTexts.h itself when the build is configured.
#include "LogMeanings.h"
#include "LogTexts.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

namespace {

struct NamedText {
    const char* name;
    const wchar_t* text;
};

const NamedText kLogTexts[] = {
#include "LogTextNames.inc"
};

// Texts that are only shown in a box, never logged.
const char* const kShownOnly[] = {"kWhiteListError", "kWhiteListCaption", "kSetupCaption"};

bool HasMeaning(const wchar_t* text)
{
    for (size_t i = 0; i < kLineMeaningCount; ++i) {
        if (wcscmp(kLineMeanings[i].text, text) == 0)
            return true;
    }
    return false;
}

} // namespace

TEST(LogMeanings, EveryLoggedTextHasOneAndOnlyLoggedTextsHaveOne)
{
    ASSERT_GT(sizeof(kLogTexts) / sizeof(kLogTexts[0]), 60u) << "LogTextNames.inc lost the texts";
    for (const NamedText& logged : kLogTexts) {
        bool shownOnly = false;
        for (const char* name : kShownOnly)
            shownOnly = shownOnly || std::string(name) == logged.name;
        EXPECT_EQ(!shownOnly, HasMeaning(logged.text)) << logged.name;
    }
}
