// The localized messages as a silent run logs them: Setup.exe's own string table (built into
// MediaTool.exe from the same source), every kind in each of its six languages, read in the
// form the log holds it ('?' for a character above U+00FF) with the product's name as a value.
#pragma once

#include "ExplainPattern.h"
#include "Messages.h"

#include <memory>

class MessageTexts {
public:
    MessageTexts();
    ~MessageTexts();
    MessageTexts(const MessageTexts&) = delete;
    MessageTexts& operator=(const MessageTexts&) = delete;

    // Reads the texts from module's string table; false when it holds none of them.
    bool Load(HMODULE module);
    // The kind and language of a logged text; false when it is no message's.
    bool Find(const wchar_t* text, size_t length, MessageKind& kind, LCID& locale) const;

private:
    struct Text {
        MessageKind kind;
        LCID locale;
        LogPattern pattern;
    };
    static const size_t kMaxTexts = 96;
    std::unique_ptr<Text[]> m_texts;
    size_t m_count;
};
