// Owners of kernel handles, registry keys, libraries and memory the system allocated: each
// releases what it holds on every path out of its scope.
#pragma once

#include <windows.h>

// Both null and INVALID_HANDLE_VALUE mean "none", as the calls that make handles disagree.
class ScopedHandle {
public:
    explicit ScopedHandle(HANDLE handle = nullptr) noexcept : m_handle(handle) {}
    ~ScopedHandle() { Reset(); }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;

    HANDLE Get() const noexcept { return m_handle; }
    bool Valid() const noexcept { return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE; }
    HANDLE* Receive() noexcept
    {
        Reset();
        return &m_handle;
    }
    void Reset(HANDLE handle = nullptr) noexcept
    {
        if (Valid())
            CloseHandle(m_handle);
        m_handle = handle;
    }
    // Hands the handle over to the caller, who closes it.
    HANDLE Release() noexcept
    {
        HANDLE handle = m_handle;
        m_handle = nullptr;
        return handle;
    }

private:
    HANDLE m_handle;
};

class ScopedKey {
public:
    ScopedKey() noexcept : m_key(nullptr) {}
    ~ScopedKey() { Reset(); }
    ScopedKey(const ScopedKey&) = delete;
    ScopedKey& operator=(const ScopedKey&) = delete;

    HKEY Get() const noexcept { return m_key; }
    HKEY* Receive() noexcept
    {
        Reset();
        return &m_key;
    }
    void Reset() noexcept
    {
        if (m_key != nullptr)
            RegCloseKey(m_key);
        m_key = nullptr;
    }

private:
    HKEY m_key;
};

class ScopedLibrary {
public:
    explicit ScopedLibrary(HMODULE module = nullptr) noexcept : m_module(module) {}
    ~ScopedLibrary() { Reset(); }
    ScopedLibrary(const ScopedLibrary&) = delete;
    ScopedLibrary& operator=(const ScopedLibrary&) = delete;

    HMODULE Get() const noexcept { return m_module; }
    explicit operator bool() const noexcept { return m_module != nullptr; }
    void Reset(HMODULE module = nullptr) noexcept
    {
        if (m_module != nullptr)
            FreeLibrary(m_module);
        m_module = module;
    }

private:
    HMODULE m_module;
};

// Memory that the system allocated for the caller with LocalAlloc (a security descriptor).
class ScopedLocal {
public:
    ScopedLocal() noexcept : m_memory(nullptr) {}
    ~ScopedLocal() { Reset(); }
    ScopedLocal(const ScopedLocal&) = delete;
    ScopedLocal& operator=(const ScopedLocal&) = delete;

    void* Get() const noexcept { return m_memory; }
    void** Receive() noexcept
    {
        Reset();
        return &m_memory;
    }
    void Reset() noexcept
    {
        if (m_memory != nullptr)
            LocalFree(m_memory);
        m_memory = nullptr;
    }

private:
    void* m_memory;
};

// GetProcAddress's result as the function type it really has; null when it is not exported.
template <class Function> Function ProcAddress(HMODULE module, const char* name) noexcept
{
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}
