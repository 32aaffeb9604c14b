// The system's text for a Windows error code or an HRESULT: the one formatter behind the log's
// error lines and the reasons the market file reader gives.
#pragma once

#include "Handles.h"

#include <stddef.h>

class SystemErrorText {
public:
    // The text of code in the system's message table, in language (as FormatMessageW takes it:
    // 0 lets the system choose). room: a text that needs more units than this, terminator
    // included, is taken as none, as a buffer of that size would not hold it (0: any length).
    // trimmed: the line break and blanks that end the text are dropped.
    SystemErrorText(DWORD code, DWORD language, size_t room, bool trimmed) noexcept;
    SystemErrorText(const SystemErrorText&) = delete;
    SystemErrorText& operator=(const SystemErrorText&) = delete;

    // The text; null when the system has none for the code (an empty text counts as none).
    const wchar_t* Get() const noexcept { return m_text; }

private:
    ScopedLocal m_memory; // allocated by the system
    const wchar_t* m_text;
};

// Defined here, so that each caller's fixed needs are compiled into it alone: the log neither
// limits nor trims.
inline SystemErrorText::SystemErrorText(DWORD code, DWORD language, size_t room, bool trimmed) noexcept
    : m_text(nullptr)
{
    wchar_t** received = reinterpret_cast<wchar_t**>(m_memory.Receive());
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, language, reinterpret_cast<wchar_t*>(received), 0, nullptr);
    wchar_t* text = *received;
    if (length == 0 || text == nullptr || (room != 0 && length >= room))
        return;
    if (trimmed) {
        while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' '))
            text[--length] = L'\0';
    }
    if (length != 0)
        m_text = text;
}
