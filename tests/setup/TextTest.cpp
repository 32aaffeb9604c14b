// The one rule for bounded text: a text that does not fit is refused and leaves its target as
// it was; a builder remembers a refusal; only the calls named Cut cut. Every case writes into
// a buffer with a guard area behind it, so a write past the end shows.
#include "Text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The capacity passed to every call, terminator included, so at most 7 characters fit.
const size_t kSize = 8;
const wchar_t kGuard = L'#';

// A buffer of kSize units that holds before, and kSize guard units behind it.
struct Guarded {
    // The first kSize units are the target; the second kSize units are guard units that no call
    // may touch.
    wchar_t units[2 * kSize];

    explicit Guarded(const wchar_t* before)
    {
        wmemset(units, kGuard, 2 * kSize);
        // Copies before and its terminator into the target half, leaving the guard half filled
        // with '#'.
        wcscpy(units, before);
    }
    // Reads up to the first terminator, so a call that left no terminator in the target would run
    // into the guard and show extra '#' characters.
    std::wstring Text() const { return units; }
    // Any guard unit other than '#' means a call wrote past its capacity.
    bool GuardIntact() const { return std::wstring(units + kSize, kSize) == std::wstring(kSize, kGuard); }
};

TEST(Text, ACopyOrAppendThatDoesNotFitIsRefusedOrCutAsNamed)
{
    enum class Call { Copy, Append, CopyCut, AppendCut };
    // result is the call's return value and after the text expected in the buffer afterwards,
    // whatever the call returned.
    const struct {
        const char* name;
        Call call;
        const wchar_t* before;
        const wchar_t* source;
        bool result;
        const wchar_t* after;
    } cases[] = {
        {"copy that fits", Call::Copy, L"old", L"1234567", true, L"1234567"},
        {"copy one too long", Call::Copy, L"old", L"12345678", false, L"old"},
        {"copy of null", Call::Copy, L"old", nullptr, true, L""},
        {"append that fits", Call::Append, L"abc", L"1234", true, L"abc1234"},
        {"append one too long", Call::Append, L"abc", L"12345", false, L"abc"},
        {"cut copy", Call::CopyCut, L"old", L"123456789", false, L"1234567"},
        {"cut copy that fits", Call::CopyCut, L"old", L"1234567", true, L"1234567"},
        {"cut append", Call::AppendCut, L"abc", L"12345", false, L"abc1234"},
        {"cut append that fits", Call::AppendCut, L"abc", L"1234", true, L"abc1234"},
    };
    // For example, "copy one too long" needs 8 characters plus a terminator, 9 units against 8, so
    // TextCopy returns false and "old" stays. "cut copy" keeps the first 7 of "123456789" and
    // still returns false, and "copy of null" returns true with an empty text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Guarded buffer(c.before);
        bool result = false;
        switch (c.call) {
        case Call::Copy: result = TextCopy(buffer.units, kSize, c.source); break;
        case Call::Append: result = TextAppend(buffer.units, kSize, c.source); break;
        case Call::CopyCut: result = TextCopyCut(buffer.units, kSize, c.source); break;
        case Call::AppendCut: result = TextAppendCut(buffer.units, kSize, c.source); break;
        }
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.after, buffer.Text());
        EXPECT_TRUE(buffer.GuardIntact());
    }
}

TEST(Text, AnAppendToATextWithoutTerminatorEndsItFirst)
{
    Guarded buffer(L"");
    // Fills every unit of the target with 'a' and leaves no terminator, so the calls have to end
    // the text before they can append.
    wmemset(buffer.units, L'a', kSize);
    // Even an empty append succeeds only after it puts a terminator in the last unit, which cuts
    // the text to 7 'a's.
    EXPECT_TRUE(TextAppend(buffer.units, kSize, L""));
    EXPECT_EQ(std::wstring(kSize - 1, L'a'), buffer.Text());
    // At 7 characters the text is already full, so a cut append of one character adds nothing and
    // returns false.
    EXPECT_FALSE(TextAppendCut(buffer.units, kSize, L"b"));
    EXPECT_EQ(std::wstring(kSize - 1, L'a'), buffer.Text());
    EXPECT_TRUE(buffer.GuardIntact());
}

TEST(Text, ABuilderRefusesAPieceWholeAndRemembersIt)
{
    // build runs the chain of calls on the builder; fits is the expected Fits() afterwards, and
    // text is the expected buffer content.
    const struct {
        const char* name;
        void (*build)(TextBuilder& text);
        bool fits;
        const wchar_t* text;
    } cases[] = {
        {"pieces that fit", [](TextBuilder& t) { t.Add(L"ab").Format(L"%d", 42).Add(L"c"); }, true, L"ab42c"},
        {"exactly full", [](TextBuilder& t) { t.Add(L"1234").Add(L"567"); }, true, L"1234567"},
        {"a piece too long", [](TextBuilder& t) { t.Add(L"1234").Add(L"5678"); }, false, L"1234"},
        {"nothing after a refusal", [](TextBuilder& t) { t.Add(L"123456789").Add(L"a"); }, false, L""},
        {"a format too long is taken back", [](TextBuilder& t) { t.Add(L"ab").Format(L"%ls", L"cdefghij"); }, false,
         L"ab"},
        {"a piece made elsewhere did not fit", [](TextBuilder& t) { t.Add(L"ab").Require(false).Add(L"c"); }, false,
         L"ab"},
        {"backslash on empty", [](TextBuilder& t) { t.Backslash().Add(L"a"); }, true, L"\\a"},
        {"one backslash only", [](TextBuilder& t) { t.Add(L"C:\\").Backslash().Add(L"a"); }, true, L"C:\\a"},
    };
    // "a piece too long" needs 4 + 4 characters plus a terminator, 9 units, so the second Add is
    // refused whole and "1234" stays. Once a piece is refused, Fits() stays false, and later
    // pieces, even ones that would fit, add nothing. Backslash adds one only when the text does
    // not already end in one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Guarded buffer(L"old");
        // The builder writes from the start of the buffer. It does not keep "old": a build refused
        // at its first piece leaves an empty text.
        TextBuilder text(buffer.units, kSize);
        c.build(text);
        EXPECT_EQ(c.fits, text.Fits());
        EXPECT_EQ(c.text, buffer.Text());
        EXPECT_TRUE(buffer.GuardIntact());
    }
}

} // namespace
