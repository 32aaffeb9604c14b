#include "SetupDriver.h"

#include <shlwapi.h>

namespace {

// Columns of the message table, by system locale; any other locale reads English.
enum Language { English, French, Dutch, German, Japanese, Chinese, LanguageCount };

Language LanguageOf(LCID locale)
{
    switch (locale) {
    case 1036: return French;
    case 1043: return Dutch;
    case 1031: return German;
    case 1041: return Japanese;
    case 2052: return Chinese;
    default: return English;
    }
}

struct MessageRow {
    unsigned kind;
    int ids[LanguageCount]; // English, French, Dutch, German, Japanese, Chinese
};

// One string table holds all six languages; the identifier chooses the language.
const MessageRow kMessages[] = {
    {1, {115, 129, 127, 128, 130, 131}},
    {2, {116, 117, 118, 119, 120, 121}},
    {3, {114, 124, 126, 125, 123, 122}},
    {4, {108, 109, 111, 110, 112, 113}},
    {6, {152, 153, 154, 155, 156, 157}},
    {8, {146, 147, 148, 149, 150, 151}},
    {9, {158, 159, 160, 161, 162, 163}},
    {10, {170, 171, 172, 173, 174, 175}},
    {11, {115, 129, 127, 128, 130, 131}}, // the texts of kind 1, naming Setup.exe
};

} // namespace

int MessageIdFor(unsigned kind, LCID locale)
{
    for (const MessageRow& row : kMessages) {
        if (row.kind == kind)
            return row.ids[LanguageOf(locale)];
    }
    return -1;
}

int GetMessageId(unsigned kind)
{
    return MessageIdFor(kind, GetSystemDefaultLCID());
}

void LoadMessageText(int id, const wchar_t* argument, wchar_t (&message)[2048])
{
    // A text that cannot be loaded stays empty and is shown empty.
    wchar_t text[2048] = {};
    LoadStringW(GetModuleHandleW(nullptr), static_cast<UINT>(id), text, _countof(text));
    TextClear(message);
    if (argument == nullptr)
        TextCopy(message, text);
    else
        wnsprintfW(message, _countof(message), text, argument); // the string table's own %s
}

void SetupDriver::ShowMessage(unsigned kind)
{
    wchar_t caption[kTextSize] = {};
    TextCopy(caption, m_szProductName[0] != L'\0' ? m_szProductName : L"Setup");

    const int id = GetMessageId(kind);
    if (id == -1)
        return;

    const wchar_t* argument = nullptr;
    UINT icon = MB_ICONWARNING;
    if (kind == 1 || kind == 3) {
        argument = m_szProductName;
        icon = MB_ICONERROR;
    } else if (kind == 11) {
        argument = L"Setup.exe";
        icon = MB_ICONERROR;
    }
    wchar_t message[2048];
    LoadMessageText(id, argument, message);

    if (m_bSilent)
        WriteLog(message);
    else
        MessageBoxW(nullptr, message, caption, MB_OK | icon);
}
