#pragma once

#include <windows.h>

// Closes a kernel handle on every path out of a scope. Both null and
// INVALID_HANDLE_VALUE mean "none", as the calls that make handles disagree.
class ScopedHandle {
public:
    explicit ScopedHandle(HANDLE handle = nullptr) : m_handle(handle) {}
    ~ScopedHandle() { Reset(); }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;

    HANDLE Get() const { return m_handle; }
    bool Valid() const { return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE; }
    HANDLE* Receive()
    {
        Reset();
        return &m_handle;
    }
    void Reset(HANDLE handle = nullptr)
    {
        if (Valid())
            CloseHandle(m_handle);
        m_handle = handle;
    }

private:
    HANDLE m_handle;
};

// Closes a registry key on every path out of a scope.
class ScopedKey {
public:
    ScopedKey() : m_key(nullptr) {}
    ~ScopedKey() { Reset(); }
    ScopedKey(const ScopedKey&) = delete;
    ScopedKey& operator=(const ScopedKey&) = delete;

    HKEY Get() const { return m_key; }
    HKEY* Receive()
    {
        Reset();
        return &m_key;
    }
    void Reset()
    {
        if (m_key != nullptr)
            RegCloseKey(m_key);
        m_key = nullptr;
    }

private:
    HKEY m_key;
};
