#include "SetupDriver.h"

#include "LogTexts.h"

#include <shlwapi.h>

namespace {

// The system locales whose language has its own column; any other locale, other regions of
// the same languages included, reads English.
const LCID kFrenchFrance = MAKELCID(MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH), SORT_DEFAULT);
const LCID kDutchNetherlands = MAKELCID(MAKELANGID(LANG_DUTCH, SUBLANG_DUTCH), SORT_DEFAULT);
const LCID kGermanGermany = MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), SORT_DEFAULT);
const LCID kJapanese = MAKELCID(MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN), SORT_DEFAULT);
const LCID kChineseSimplified = MAKELCID(MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED), SORT_DEFAULT);

enum Language { English, French, Dutch, German, Japanese, Chinese, LanguageCount };

Language LanguageOf(LCID locale)
{
    switch (locale) {
    case kFrenchFrance: return French;
    case kDutchNetherlands: return Dutch;
    case kGermanGermany: return German;
    case kJapanese: return Japanese;
    case kChineseSimplified: return Chinese;
    default: return English;
    }
}

// What a text's one placeholder (%s) is filled with.
enum class Placeholder { None, ProductName, SetupExe };

struct MessageRow {
    MessageKind kind;
    int ids[LanguageCount]; // English, French, Dutch, German, Japanese, Chinese
    UINT icon;
    Placeholder placeholder;
};

// One string table holds all six languages; the identifier chooses the language.
const MessageRow kMessages[] = {
    {MessageKind::ProgramRunning, {115, 129, 127, 128, 130, 131}, MB_ICONERROR, Placeholder::ProductName},
    {MessageKind::NotAdministrator, {116, 117, 118, 119, 120, 121}, MB_ICONWARNING, Placeholder::None},
    {MessageKind::ProductMissing, {114, 124, 126, 125, 123, 122}, MB_ICONERROR, Placeholder::ProductName},
    {MessageKind::SamePackage, {108, 109, 111, 110, 112, 113}, MB_ICONWARNING, Placeholder::None},
    {MessageKind::Net4Missing, {152, 153, 154, 155, 156, 157}, MB_ICONWARNING, Placeholder::None},
    {MessageKind::WindowsTooOld, {146, 147, 148, 149, 150, 151}, MB_ICONWARNING, Placeholder::None},
    // Its texts hold no placeholder; they are formatted all the same, as the question always was.
    {MessageKind::RestartRequired, {158, 159, 160, 161, 162, 163}, MB_ICONERROR, Placeholder::ProductName},
    {MessageKind::Noah4Running, {170, 171, 172, 173, 174, 175}, MB_ICONWARNING, Placeholder::None},
    // The texts of ProgramRunning, naming Setup.exe.
    {MessageKind::AnotherInstance, {115, 129, 127, 128, 130, 131}, MB_ICONERROR, Placeholder::SetupExe},
};

const MessageRow* RowOf(MessageKind kind)
{
    for (const MessageRow& row : kMessages) {
        if (row.kind == kind)
            return &row;
    }
    return nullptr;
}

} // namespace

int MessageIdFor(MessageKind kind, LCID locale)
{
    const MessageRow* row = RowOf(kind);
    return row != nullptr ? row->ids[LanguageOf(locale)] : -1;
}

int GetMessageId(MessageKind kind)
{
    return MessageIdFor(kind, GetSystemDefaultLCID());
}

UINT MessageIcon(MessageKind kind)
{
    const MessageRow* row = RowOf(kind);
    return row != nullptr ? row->icon : 0;
}

void LoadMessageText(MessageKind kind, const wchar_t* productName, wchar_t (&message)[kMessageSize])
{
    TextClear(message);
    const MessageRow* row = RowOf(kind);
    if (row == nullptr)
        return;
    // A text that cannot be loaded stays empty and is shown empty.
    wchar_t text[kMessageSize] = {};
    LoadStringW(GetModuleHandleW(nullptr), static_cast<UINT>(GetMessageId(kind)), text, _countof(text));
    switch (row->placeholder) {
    case Placeholder::None: TextCopy(message, text); break;
    // The string table's own %s; a product name with % in it is not read as a format.
    case Placeholder::ProductName: wnsprintfW(message, _countof(message), text, productName); break;
    case Placeholder::SetupExe: wnsprintfW(message, _countof(message), text, L"Setup.exe"); break;
    }
}

void SetupDriver::ShowMessage(MessageKind kind)
{
    if (GetMessageId(kind) == -1)
        return;
    wchar_t message[kMessageSize];
    LoadMessageText(kind, m_szProductName, message);
    Tell(message, m_szProductName[0] != L'\0' ? m_szProductName : kSetupCaption, MessageIcon(kind));
}

void SetupDriver::Tell(const wchar_t* text, const wchar_t* caption, UINT icon, WhenSilent whenSilent)
{
    if (!m_bSilent)
        MessageBoxW(nullptr, text, caption, MB_OK | icon);
    else if (whenSilent == WhenSilent::Log)
        WriteLog(text);
}
