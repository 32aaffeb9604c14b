/*
 * Bounded copy, append and format routines over fixed UTF-16 buffers, a builder that chains them,
 * and ASCII-only case-insensitive comparisons. Plain copies and appends refuse a source that does
 * not fit; the Cut forms copy what fits and report the loss. Appends first find the end of dest,
 * ending an unterminated buffer at its last unit, then copy into what remains.
 */
#include "Text.h"

#include <strsafe.h>

namespace {

// The length of text within size units; size when it holds no terminator there.
size_t LengthWithin(const wchar_t* text, size_t size)
{
    size_t length = 0;
    while (length < size && text[length] != L'\0')
        ++length;
    return length;
}

// The length of the text in a buffer of size units (at least one); a buffer that holds no
// terminator is ended at its last unit first.
size_t EndOfText(wchar_t* text, size_t size)
{
    size_t length = LengthWithin(text, size);
    if (length == size)
        text[--length] = L'\0';
    return length;
}

} // namespace

bool TextCopy(wchar_t* dest, size_t destSize, const wchar_t* source)
{
    if (source == nullptr)
        source = L"";
    // LengthWithin stops at destSize, so length == destSize means source plus terminator needs
    // more than destSize units: 'abcd' into 4 units is refused, while 'abc' fits exactly.
    const size_t length = LengthWithin(source, destSize);
    if (length == destSize)
        return false;
    // MoveMemory tolerates overlapping source and dest.
    MoveMemory(dest, source, (length + 1) * sizeof(wchar_t));
    return true;
}

bool TextAppend(wchar_t* dest, size_t destSize, const wchar_t* source)
{
    if (destSize == 0)
        return false;
    if (source == nullptr)
        return true;
    // The copy gets only the units after the current text: 'ab' in 5 units leaves 3, enough for
    // 'cd' but not 'cde'.
    const size_t length = EndOfText(dest, destSize);
    return TextCopy(dest + length, destSize - length, source);
}

bool TextCopyCut(wchar_t* dest, size_t destSize, const wchar_t* source)
{
    if (destSize == 0)
        return false;
    if (source == nullptr)
        source = L"";
    size_t length = 0;
    // Stops one unit short of destSize to keep room for the terminator; the return then tells
    // whether the source ended there.
    for (; length + 1 < destSize && source[length] != L'\0'; ++length)
        dest[length] = source[length];
    dest[length] = L'\0';
    return source[length] == L'\0';
}

bool TextAppendCut(wchar_t* dest, size_t destSize, const wchar_t* source)
{
    if (destSize == 0)
        return false;
    if (source == nullptr)
        return true;
    const size_t length = EndOfText(dest, destSize);
    return TextCopyCut(dest + length, destSize - length, source);
}

bool TextFormatCutV(wchar_t* dest, size_t destSize, const wchar_t* format, va_list args)
{
    if (destSize == 0)
        return false;
    return SUCCEEDED(StringCchVPrintfW(dest, destSize, format, args));
}

TextBuilder::TextBuilder(wchar_t* buffer, size_t size) : m_text(buffer), m_size(size), m_length(0), m_fits(size != 0)
{
    if (m_fits)
        m_text[0] = L'\0';
}

TextBuilder& TextBuilder::Add(const wchar_t* piece)
{
    // Once a piece is refused m_fits stays false, so later pieces are skipped and m_length stays
    // at the last piece that fitted.
    m_fits = m_fits && TextCopy(m_text + m_length, m_size - m_length, piece);
    if (m_fits)
        m_length += wcslen(m_text + m_length);
    return *this;
}

TextBuilder& TextBuilder::Format(const wchar_t* format, ...)
{
    if (!m_fits)
        return *this;
    va_list args;
    va_start(args, format);
    m_fits = TextFormatCutV(m_text + m_length, m_size - m_length, format, args);
    va_end(args);
    if (m_fits)
        m_length += wcslen(m_text + m_length);
    else
        m_text[m_length] = L'\0'; // what the system wrote of the piece is taken back
    return *this;
}

wchar_t LowerAscii(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

bool EqualsNoCase(const wchar_t* a, const wchar_t* b)
{
    for (; *a != L'\0' && *b != L'\0'; ++a, ++b) {
        if (LowerAscii(*a) != LowerAscii(*b))
            return false;
    }
    return *a == *b;
}

bool EndsWithNoCase(const wchar_t* text, const wchar_t* suffix)
{
    const size_t textLength = wcslen(text);
    const size_t suffixLength = wcslen(suffix);
    // The length comparison comes first so the pointer arithmetic never goes before text.
    return suffixLength <= textLength && EqualsNoCase(text + textLength - suffixLength, suffix);
}

bool ContainsNoCase(const wchar_t* text, const wchar_t* part)
{
    // Every start position is tried, the terminator's included, so an empty part matches even an
    // empty text; a mismatch at text's terminator stops the inner loop before it reads past text.
    for (;; ++text) {
        size_t i = 0;
        while (part[i] != L'\0' && LowerAscii(text[i]) == LowerAscii(part[i]))
            ++i;
        if (part[i] == L'\0')
            return true;
        if (*text == L'\0')
            return false;
    }
}
