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
