/*
 * Turns a format, or a string-table message, into literal pieces with one value between each two,
 * and matches logged text against them. Compile and CompileMessage reset the pattern and build it
 * through Add, which grows the current piece, and Begin, which records a value and opens the next
 * piece. Match checks the head and tail pieces first, then walks the values from left to right.
 */
#include "ExplainPattern.h"

#include <cwchar>

namespace {

bool IsDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

// Where piece (length long) first stands in text[from, end), or end when nowhere.
size_t Find(const wchar_t* text, size_t from, size_t end, const wchar_t* piece, size_t length)
{
    // An empty piece, as two adjacent values leave, is found at once, so the value before it is
    // empty.
    if (length == 0)
        return from;
    for (size_t at = from; at + length <= end; ++at) {
        if (text[at] == piece[0] && wmemcmp(text + at, piece, length) == 0)
            return at;
    }
    return end;
}

} // namespace

LogPattern::LogPattern() : m_text(), m_used(0), m_pieceStart(), m_pieceLength(), m_kinds(), m_values(0), m_literal(0)
{
}

bool LogPattern::Add(wchar_t c)
{
    // Each character counts toward the piece after the latest value and toward the literal total
    // that ranks competing matches.
    if (m_used >= kMaxText)
        return false;
    m_text[m_used++] = LogCharacter(c);
    ++m_pieceLength[m_values];
    ++m_literal;
    return true;
}

bool LogPattern::Begin(Kind kind)
{
    if (m_values >= kMaxValues)
        return false;
    // There is always one more piece than there are values: value n is followed by piece n+1,
    // opened empty at the current end of the text.
    m_kinds[m_values++] = kind;
    m_pieceStart[m_values] = m_used;
    m_pieceLength[m_values] = 0;
    return true;
}

bool LogPattern::Compile(const wchar_t* format)
{
    *this = LogPattern();
    for (const wchar_t* p = format; *p != L'\0'; ++p) {
        // The log writes a surrogate pair as one '?'.
        if (BeginsWithSurrogatePair(p))
            ++p;
        if (*p != L'%') {
            if (!Add(*p))
                return false;
            continue;
        }
        ++p;
        if (*p == L'%') {
            if (!Add(L'%'))
                return false;
            continue;
        }
        // The 'l' prefix is optional, so %ls and %s both give a text value; a '%' at the very end
        // falls to the default and fails.
        if (*p == L'l')
            ++p;
        Kind kind;
        switch (*p) {
        case L's': kind = Kind::Text; break;
        case L'u': kind = Kind::Unsigned; break;
        case L'd': kind = Kind::Signed; break;
        default: return false; // no text of the program uses another conversion
        }
        if (!Begin(kind))
            return false;
    }
    return true;
}

bool LogPattern::CompileMessage(const wchar_t* text)
{
    *this = LogPattern();
    for (const wchar_t* p = text; *p != L'\0'; ++p) {
        if (BeginsWithSurrogatePair(p))
            ++p;
        // Only the first %s becomes a value; any later %s stays literal, as does any other '%'.
        // For example, "Setup of %s failed" gives the head "Setup of ", one value and the tail "
        // failed".
        if (p[0] == L'%' && p[1] == L's' && m_values == 0) {
            ++p;
            if (!Begin(Kind::Text))
                return false;
        } else if (!Add(*p)) {
            return false;
        }
    }
    return true;
}

bool LogPattern::Match(const wchar_t* text, size_t length, LogValue* values) const
{
    const size_t last = m_values;
    const size_t headLength = m_pieceLength[0];
    const size_t tailLength = m_pieceLength[last];
    if (m_values == 0)
        return length == headLength && wmemcmp(text, m_text, length) == 0;
    // Example: the pattern "Copied %ls to %ls." against "Copied a to b." (14 long). Head 7 and
    // tail 1 match, so end is 13. The first value runs from 7 to the " to " found at 8, which is
    // "a"; the last runs from 12 to 13, which is "b".
    if (length < headLength + tailLength || wmemcmp(text, m_text, headLength) != 0 ||
        wmemcmp(text + length - tailLength, m_text + m_pieceStart[last], tailLength) != 0)
        return false;

    const size_t end = length - tailLength;
    size_t at = headLength;
    for (size_t i = 0; i < m_values; ++i) {
        size_t valueEnd = end;
        size_t next = end;
        if (i + 1 < m_values) {
            valueEnd = Find(text, at, end, m_text + m_pieceStart[i + 1], m_pieceLength[i + 1]);
            if (valueEnd == end && m_pieceLength[i + 1] != 0)
                return false;
            next = valueEnd + m_pieceLength[i + 1];
        }
        // A number needs at least one digit, and only a signed value may have a single '-' before
        // it, so an empty number value fails.
        if (m_kinds[i] != Kind::Text) {
            size_t digit = at;
            if (m_kinds[i] == Kind::Signed && digit < valueEnd && text[digit] == L'-')
                ++digit;
            if (digit == valueEnd)
                return false;
            for (; digit < valueEnd; ++digit) {
                if (!IsDigit(text[digit]))
                    return false;
            }
        }
        if (values != nullptr) {
            values[i].start = at;
            values[i].length = valueEnd - at;
        }
        at = next;
    }
    return true;
}
