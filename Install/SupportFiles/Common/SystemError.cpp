/*
 * Asks the system for the message text of code; the buffer it allocates is owned by m_memory, and
 * m_text points into it only when the text is kept.
 */
#include "SystemError.h"

SystemErrorText::SystemErrorText(DWORD code, DWORD language, size_t room, bool trimmed) noexcept : m_text(nullptr)
{
    wchar_t** received = reinterpret_cast<wchar_t**>(m_memory.Receive());
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, language, reinterpret_cast<wchar_t*>(received), 0, nullptr);
    wchar_t* text = *received;
    // length excludes the terminator, so room 10 takes at most 9 units.
    if (length == 0 || text == nullptr || (room != 0 && length >= room))
        return;
    if (trimmed) {
        while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' '))
            text[--length] = L'\0';
    }
    if (length != 0)
        m_text = text;
}
