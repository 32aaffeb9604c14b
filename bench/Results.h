// A line of results for report.sh: formatted into a bounded buffer and written to the
// results file; a line that does not fit is not written at all.
#pragma once

#include <windows.h>
#include <strsafe.h>

#include <stdarg.h>

inline void WriteLine(HANDLE file, const char* format, ...)
{
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    const HRESULT formatted = StringCchVPrintfA(line, sizeof line, format, arguments);
    va_end(arguments);
    size_t length = 0;
    if (FAILED(formatted) || FAILED(StringCchLengthA(line, sizeof line, &length)))
        return;
    DWORD written = 0;
    WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
}
