// What follows the program's name on a helper's command line, as it stands: the name
// ends at its closing quote, or at the first blank when it is not quoted. Header-only
// and kernel32-only, so that a helper needs nothing else.
#pragma once

#include <windows.h>

inline const wchar_t* ArgumentsOf(const wchar_t* commandLine)
{
    const wchar_t* p = commandLine;
    if (*p == L'"') {
        for (++p; *p && *p != L'"'; ++p) {
        }
        if (*p)
            ++p;
    } else {
        while (*p && *p != L' ' && *p != L'\t')
            ++p;
    }
    while (*p == L' ' || *p == L'\t')
        ++p;
    return p;
}
