// Registry state that a test changes and must give back to the shared prefix.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace testsupport {

// Saves one value, or its absence, and puts it back on destruction.
class RegistryValueScope {
public:
    RegistryValueScope(HKEY root, const std::wstring& key, const std::wstring& value);
    ~RegistryValueScope();
    RegistryValueScope(const RegistryValueScope&) = delete;
    RegistryValueScope& operator=(const RegistryValueScope&) = delete;

    // Writes the value, creating the key; false when it cannot.
    bool Set(DWORD type, const void* data, DWORD size) const;
    bool SetDword(DWORD value) const;
    bool SetString(const std::wstring& value) const;
    bool Delete() const;

private:
    HKEY m_root;
    std::wstring m_key, m_value;
    bool m_present;
    DWORD m_type;
    std::vector<BYTE> m_data;
};

// A registry value as the test program's own view sees it.
struct RegistryValue {
    bool present = false;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};
RegistryValue ReadRegistryValue(HKEY root, const std::wstring& key, const std::wstring& value);

// The .NET Framework 4 detection value, in the view of a program of the test's bitness.
class Net4RegistryScope : public RegistryValueScope {
public:
    Net4RegistryScope();
};

}  // namespace testsupport
