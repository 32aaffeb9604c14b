#include "ExplainMessages.h"

namespace {

// The system locales of the six languages; the table chooses each language's text by locale.
const LCID kLocales[] = {
    MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT),
    MAKELCID(MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH), SORT_DEFAULT),
    MAKELCID(MAKELANGID(LANG_DUTCH, SUBLANG_DUTCH), SORT_DEFAULT),
    MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), SORT_DEFAULT),
    MAKELCID(MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN), SORT_DEFAULT),
    MAKELCID(MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED), SORT_DEFAULT),
};

// Kinds are small numbers; the table says which of them have a text.
const unsigned kMaxKind = 32;

} // namespace

MessageTexts::MessageTexts() : m_texts(new Text[kMaxTexts]), m_count(0) {}

MessageTexts::~MessageTexts() = default;

bool MessageTexts::Load(HMODULE module)
{
    m_count = 0;
    int loaded[kMaxTexts] = {};
    for (unsigned number = 1; number <= kMaxKind; ++number) {
        const MessageKind kind = static_cast<MessageKind>(number);
        for (LCID locale : kLocales) {
            const int id = MessageIdFor(kind, locale);
            if (id < 0)
                continue;
            // Two kinds, or two languages, may share a text: the first one found names it.
            bool known = false;
            for (size_t i = 0; i < m_count && !known; ++i)
                known = loaded[i] == id;
            wchar_t text[kMessageSize] = {};
            if (known || m_count == kMaxTexts ||
                LoadStringW(module, static_cast<UINT>(id), text, static_cast<int>(kMessageSize)) <= 0)
                continue;
            Text& entry = m_texts[m_count];
            entry.kind = kind;
            entry.locale = locale;
            if (entry.pattern.CompileMessage(text))
                loaded[m_count++] = id;
        }
    }
    return m_count != 0;
}

bool MessageTexts::Find(const wchar_t* text, size_t length, MessageKind& kind, LCID& locale) const
{
    // Where two texts fit (one with the product's name in it), the one with more of its own
    // characters is the one.
    const Text* best = nullptr;
    for (size_t i = 0; i < m_count; ++i) {
        const Text& entry = m_texts[i];
        const wchar_t first = entry.pattern.First();
        if ((first != L'\0' && (length == 0 || text[0] != first)) || !entry.pattern.Match(text, length))
            continue;
        if (best == nullptr || entry.pattern.LiteralLength() > best->pattern.LiteralLength())
            best = &entry;
    }
    if (best == nullptr)
        return false;
    kind = best->kind;
    locale = best->locale;
    return true;
}
