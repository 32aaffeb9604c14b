#include "Registry.h"

namespace testsupport {

RegistryValue ReadRegistryValue(HKEY root, const std::wstring& key, const std::wstring& value)
{
    RegistryValue result;
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return result;
    DWORD size = 0;
    if (RegQueryValueExW(handle, value.c_str(), nullptr, &result.type, nullptr, &size) == ERROR_SUCCESS) {
        result.data.resize(size);
        if (RegQueryValueExW(handle, value.c_str(), nullptr, &result.type, size ? result.data.data() : nullptr,
                             &size) == ERROR_SUCCESS) {
            result.present = true;
            result.data.resize(size);
        }
    }
    RegCloseKey(handle);
    return result;
}

RegistryValueScope::RegistryValueScope(HKEY root, const std::wstring& key, const std::wstring& value)
    : m_root(root), m_key(key), m_value(value), m_present(false), m_type(REG_NONE)
{
    const RegistryValue saved = ReadRegistryValue(root, key, value);
    m_present = saved.present;
    m_type = saved.type;
    m_data = saved.data;
}

RegistryValueScope::~RegistryValueScope()
{
    if (m_present)
        Set(m_type, m_data.empty() ? nullptr : m_data.data(), static_cast<DWORD>(m_data.size()));
    else
        Delete();
}

bool RegistryValueScope::Set(DWORD type, const void* data, DWORD size) const
{
    HKEY handle = nullptr;
    if (RegCreateKeyExW(m_root, m_key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr) !=
        ERROR_SUCCESS)
        return false;
    static const BYTE none = 0;
    const bool written = RegSetValueExW(handle, m_value.c_str(), 0, type,
                                        data != nullptr ? static_cast<const BYTE*>(data) : &none, size) == ERROR_SUCCESS;
    RegCloseKey(handle);
    return written;
}

bool RegistryValueScope::SetDword(DWORD value) const
{
    return Set(REG_DWORD, &value, sizeof(value));
}

bool RegistryValueScope::SetString(const std::wstring& value) const
{
    return Set(REG_SZ, value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

bool RegistryValueScope::Delete() const
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(m_root, m_key.c_str(), 0, KEY_SET_VALUE, &handle) != ERROR_SUCCESS)
        return true;
    const LSTATUS status = RegDeleteValueW(handle, m_value.c_str());
    RegCloseKey(handle);
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

Net4RegistryScope::Net4RegistryScope()
    : RegistryValueScope(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full", L"Install")
{
}

}  // namespace testsupport
