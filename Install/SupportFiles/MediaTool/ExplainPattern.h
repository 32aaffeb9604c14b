// A text Setup.exe logs, as a pattern to find it by: the literal pieces of its format around the
// values the format fills in (%ls, %s, %lu, %u, %d). The log holds one byte per character and '?'
// for a character above U+00FF, so the pieces are kept in that form too.
#pragma once

#include "Log.h" // LogCharacter: the form the log holds a text in

#include <windows.h>

#include <stddef.h>

// A value found in a text: where it starts and how long it is.
struct LogValue {
    size_t start;
    size_t length;
};

class LogPattern {
public:
    static const size_t kMaxValues = 8;
    static const size_t kMaxText = 1024;

    LogPattern();

    // From a format as the program passes it to its formatter. False when it holds more values
    // than kMaxValues, or is longer than kMaxText: no text of the program is.
    bool Compile(const wchar_t* format);
    // From a message text of the string table: its one placeholder (%s), if any, is the value.
    bool CompileMessage(const wchar_t* text);

    // Whether text is this pattern's text, and the values in it. A value lies between the
    // pieces around it: the first piece begins the text, the last one ends it, and every piece
    // between is the first of its kind after the one before. A number value holds digits only.
    bool Match(const wchar_t* text, size_t length, LogValue* values = nullptr) const;

    size_t Values() const { return m_values; }
    // The first character of the text, or 0 when it begins with a value.
    wchar_t First() const { return m_pieceLength[0] != 0 ? m_text[0] : L'\0'; }
    // Characters of the text that are no value: the more, the surer a match.
    size_t LiteralLength() const { return m_literal; }

private:
    enum class Kind { Text, Unsigned, Signed };
    bool Add(wchar_t c);
    bool Begin(Kind kind);

    wchar_t m_text[kMaxText];
    size_t m_used;
    size_t m_pieceStart[kMaxValues + 1];
    size_t m_pieceLength[kMaxValues + 1];
    Kind m_kinds[kMaxValues];
    size_t m_values;
    size_t m_literal;
};
