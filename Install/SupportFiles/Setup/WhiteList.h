// Windows Installer's secure-repair policy, under HKEY_LOCAL_MACHINE.
#pragma once

const wchar_t kInstallerPolicyKey[] = L"Software\\Policies\\Microsoft\\Windows\\Installer";
const wchar_t kWhiteListKey[] = L"Software\\Policies\\Microsoft\\Windows\\Installer\\SecureRepairWhiteList";
