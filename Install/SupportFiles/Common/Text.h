// Bounded text: every write takes its bound from the destination buffer and leaves the text
// terminated. One rule for a text that does not fit: it is refused, the call returns false, and
// the destination keeps the text it had. Cutting happens only where a caller asks for it by
// name (the *Cut calls): for texts that are shown or handed on in part rather than not at all,
// such as arguments, catalogue values and log lines. A path or a command line is never cut:
// it would name another file, or pass on other properties.
#pragma once

#include <windows.h>
#include <stdarg.h>
#include <stddef.h>

// Every text the programs keep is a fixed buffer of this many UTF-16 units, terminator included.
const size_t kTextSize = 1024;

// Refused when the result does not fit: false, and dest as it was. A null source is empty.
bool TextCopy(wchar_t* dest, size_t destSize, const wchar_t* source);
bool TextAppend(wchar_t* dest, size_t destSize, const wchar_t* source);

template <size_t N> bool TextCopy(wchar_t (&dest)[N], const wchar_t* source)
{
    return TextCopy(dest, N, source);
}

template <size_t N> bool TextAppend(wchar_t (&dest)[N], const wchar_t* source)
{
    return TextAppend(dest, N, source);
}

// Cut at the end of the buffer when the result does not fit: false when cut.
bool TextCopyCut(wchar_t* dest, size_t destSize, const wchar_t* source);
bool TextAppendCut(wchar_t* dest, size_t destSize, const wchar_t* source);
bool TextFormatCutV(wchar_t* dest, size_t destSize, const wchar_t* format, va_list args);

template <size_t N> bool TextCopyCut(wchar_t (&dest)[N], const wchar_t* source)
{
    return TextCopyCut(dest, N, source);
}

template <size_t N> bool TextAppendCut(wchar_t (&dest)[N], const wchar_t* source)
{
    return TextAppendCut(dest, N, source);
}

template <size_t N> bool TextFormatCut(wchar_t (&dest)[N], const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const bool fits = TextFormatCutV(dest, N, format, args);
    va_end(args);
    return fits;
}

template <size_t N> void TextClear(wchar_t (&dest)[N])
{
    ZeroMemory(dest, sizeof(dest));
}

// A text built from pieces in a fixed buffer, as paths, command lines and every formatted text
// that is not cut are: each piece goes in whole or is refused, and once one is refused nothing
// more is added. The builder remembers it: Fits() says once, at the end, whether every piece
// went in; a text that does not fit is not to be used.
class TextBuilder {
public:
    // Builds into buffer from its start: the buffer is emptied.
    TextBuilder(wchar_t* buffer, size_t size);
    template <size_t N> explicit TextBuilder(wchar_t (&buffer)[N]) : TextBuilder(buffer, N) {}
    TextBuilder(const TextBuilder&) = delete;
    TextBuilder& operator=(const TextBuilder&) = delete;

    TextBuilder& Add(const wchar_t* piece);
    TextBuilder& Format(const wchar_t* format, ...);
    // A backslash, unless the text ends in one already (an empty text gets one): a folder
    // before a name.
    TextBuilder& Backslash() { return Add(m_length != 0 && m_text[m_length - 1] == L'\\' ? L"" : L"\\"); }
    // A piece made elsewhere that did not fit refuses the whole text.
    TextBuilder& Require(bool pieceFits)
    {
        m_fits = m_fits && pieceFits;
        return *this;
    }

    bool Fits() const { return m_fits; }

private:
    wchar_t* m_text;
    size_t m_size;
    size_t m_length;
    bool m_fits;
};

// Letter case ignored for the ASCII letters only (the classic locale's lower-casing), as the
// program's switches and process names need.
wchar_t LowerAscii(wchar_t c);
bool EqualsNoCase(const wchar_t* a, const wchar_t* b);
bool EndsWithNoCase(const wchar_t* text, const wchar_t* suffix);
bool ContainsNoCase(const wchar_t* text, const wchar_t* part);
