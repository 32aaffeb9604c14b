/*
 * Writes the tool's lines through ConsoleLine, one line per call, to the output or error handle
 * fixed when the Output was built, and turns texts into JSON string literals. Format and Error
 * first cut their text to fit a 4096-character buffer, while Line and Pieces hand their texts on
 * whole.
 */
#include "Output.h"

#include "ConsoleLine.h"
#include "Text.h"

namespace {

// A line holds a path or two of at most 1023 characters and their words.
const size_t kLineSize = 4096;

void WriteFormatted(HANDLE out, const wchar_t* format, va_list args)
{
    wchar_t text[kLineSize] = {};
    TextFormatCutV(text, kLineSize, format, args); // a longer line is cut
    ConsoleLine line(out);
    line.Append(text);
    line.End();
}

} // namespace

Output::Output() : m_out(GetStdHandle(STD_OUTPUT_HANDLE)), m_error(GetStdHandle(STD_ERROR_HANDLE)) {}

Output::Output(HANDLE out, HANDLE error) : m_out(out), m_error(error) {}

void Output::Line(const wchar_t* text)
{
    ConsoleLine line(m_out);
    line.Append(text);
    line.End();
}

void Output::Format(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteFormatted(m_out, format, args);
    va_end(args);
}

void Output::Pieces(const wchar_t* const* pieces, size_t count)
{
    ConsoleLine line(m_out);
    for (size_t i = 0; i < count; ++i)
        line.Append(pieces[i]);
    line.End();
}

void Output::Error(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteFormatted(m_error, format, args);
    va_end(args);
}

void JsonString(const wchar_t* text, wchar_t* dest, size_t destSize)
{
    TextCopy(dest, destSize, L"\"");
    for (const wchar_t* p = text; *p != L'\0'; ++p) {
        wchar_t escaped[8] = {};
        switch (*p) {
        case L'"': TextCopy(escaped, L"\\\""); break;
        case L'\\': TextCopy(escaped, L"\\\\"); break;
        case L'\n': TextCopy(escaped, L"\\n"); break;
        case L'\r': TextCopy(escaped, L"\\r"); break;
        case L'\t': TextCopy(escaped, L"\\t"); break;
        default:
            if (*p < 0x20)
                TextBuilder(escaped).Format(L"\\u%04x", static_cast<unsigned>(*p));
            else
                escaped[0] = *p;
        }
        // Room is kept for the closing quote: a cut text still ends as a string.
        const size_t length = wcslen(dest);
        // Two places beyond the escape: one for the closing quote and one for the terminator. With
        // destSize 10 and dest holding 7 characters, a one-character escape still fits (7+1+2=10),
        // but a two-character one does not, and the text stops there.
        if (length + wcslen(escaped) + 2 > destSize)
            break;
        TextAppend(dest, destSize, escaped);
    }
    TextAppend(dest, destSize, L"\"");
}
