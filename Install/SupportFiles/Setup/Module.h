#pragma once

#include <windows.h>

// GetProcAddress's result as the function type it really has.
template <class Function> Function ProcAddress(HMODULE module, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}
