// Owners of COM references, BSTRs, VARIANTs and SAFEARRAYs: each releases what it holds on
// every path out of its scope.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

template <class T> class ComRef {
public:
    ComRef() noexcept : m_p(nullptr) {}
    ~ComRef() { Reset(); }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;

    T* Get() const noexcept { return m_p; }
    T* operator->() const noexcept { return m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }

    // For out-parameters: whatever was held is released first.
    T** Receive() noexcept
    {
        Reset();
        return &m_p;
    }
    void** ReceiveVoid() noexcept { return reinterpret_cast<void**>(Receive()); }

    void Reset() noexcept
    {
        if (m_p != nullptr) {
            m_p->Release();
            m_p = nullptr;
        }
    }
    void Swap(ComRef& other) noexcept
    {
        T* p = m_p;
        m_p = other.m_p;
        other.m_p = p;
    }

private:
    T* m_p;
};

class BStr {
public:
    BStr() noexcept : m_b(nullptr) {}
    // A copy of text; null when memory ran out.
    explicit BStr(const wchar_t* text) noexcept : m_b(SysAllocString(text)) {}
    ~BStr() { SysFreeString(m_b); }
    BStr(BStr&& other) noexcept : m_b(other.m_b) { other.m_b = nullptr; }
    BStr& operator=(BStr&& other) noexcept
    {
        if (this != &other) {
            SysFreeString(m_b);
            m_b = other.m_b;
            other.m_b = nullptr;
        }
        return *this;
    }
    BStr(const BStr&) = delete;
    BStr& operator=(const BStr&) = delete;

    // Takes over a BSTR that the caller allocated.
    static BStr Adopt(BSTR owned) noexcept
    {
        BStr text;
        text.m_b = owned;
        return text;
    }

    BSTR Get() const noexcept { return m_b; }
    BSTR* Receive() noexcept
    {
        SysFreeString(m_b);
        m_b = nullptr;
        return &m_b;
    }
    // A null BSTR is a valid empty text; these never dereference null.
    UINT Length() const noexcept { return SysStringLen(m_b); }
    const wchar_t* Text() const noexcept { return m_b != nullptr ? m_b : L""; }
    explicit operator bool() const noexcept { return m_b != nullptr; }

private:
    BSTR m_b;
};

class Variant {
public:
    Variant() noexcept { VariantInit(&m_v); }
    ~Variant() { VariantClear(&m_v); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;

    VARIANT& Get() noexcept { return m_v; }
    VARIANT* Receive() noexcept
    {
        VariantClear(&m_v);
        return &m_v;
    }

private:
    VARIANT m_v;
};

class SafeArray {
public:
    SafeArray() noexcept : m_array(nullptr) {}
    ~SafeArray() { Reset(); }
    SafeArray(const SafeArray&) = delete;
    SafeArray& operator=(const SafeArray&) = delete;

    SAFEARRAY* Get() const noexcept { return m_array; }
    void Reset(SAFEARRAY* array = nullptr) noexcept
    {
        if (m_array != nullptr)
            SafeArrayDestroy(m_array);
        m_array = array;
    }

private:
    SAFEARRAY* m_array;
};

// Keeps a byte SAFEARRAY's data locked for direct access while in scope.
class SafeArrayBytes {
public:
    explicit SafeArrayBytes(SAFEARRAY* array) noexcept : m_array(array), m_data(nullptr)
    {
        void* data = nullptr;
        if (m_array != nullptr && SUCCEEDED(SafeArrayAccessData(m_array, &data)))
            m_data = static_cast<BYTE*>(data);
    }
    ~SafeArrayBytes()
    {
        if (m_data != nullptr)
            SafeArrayUnaccessData(m_array);
    }
    SafeArrayBytes(const SafeArrayBytes&) = delete;
    SafeArrayBytes& operator=(const SafeArrayBytes&) = delete;

    BYTE* Get() const noexcept { return m_data; }

private:
    SAFEARRAY* m_array;
    BYTE* m_data;
};

// COM for the life of a scope. The thread may have no apartment (then this one is made and
// removed again), a single-threaded one (this only adds a reference that it gives back) or a
// multithreaded one (RPC_E_CHANGED_MODE: that apartment is used as it is, nothing to balance).
class ComApartment {
public:
    ComApartment() noexcept : m_result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComApartment()
    {
        if (SUCCEEDED(m_result))
            CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    HRESULT Result() const noexcept { return m_result; }

private:
    HRESULT m_result;
};
