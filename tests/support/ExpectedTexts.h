// What Setup.exe writes and says that many tests look for, defined once: the registry
// keys of the white list, and its English texts (the message kinds' texts are checked
// against the program's string table by the MessageIds test).
#pragma once

#include <string>

namespace texts {

const wchar_t kInstallerPolicyKey[] = L"Software\\Policies\\Microsoft\\Windows\\Installer";
const wchar_t kWhiteListKey[] = L"Software\\Policies\\Microsoft\\Windows\\Installer\\SecureRepairWhiteList";

// The message kinds' English texts; a placeholder is filled with the name given
// ("%s" gives the string table's own text).
inline std::string ProgramRunning(const std::string& name)  // AnotherInstance names "Setup.exe"
{
    return "Please close the application " + name + " and try again.";
}
inline std::string ProductMissing(const std::string& name)
{
    return "Please install the application " + name + "  before executing this update.";
}
const char kNotAdministrator[] =
    "You do not have sufficient privileges to complete this installation for all users of the machine.  Log on as "
    "an administrator and then retry this installation.";
const char kSamePackage[] =
    "A newer or same version of this application is already installed on this computer. If you wish to install "
    "this version, please uninstall the installed version first.";
const char kNet4Missing[] =
    "Microsoft .NET Framework 4 needs to be installed before this installation can continue. It will be started "
    "next and once complete this installation will continue.";
const char kWindowsTooOld[] =
    "Microsoft Windows XP with Service Pack 3 or higher is required for this installation to continue.  Please "
    "install and then retry this installation.";
const char kRestartQuestion[] =
    "You must restart your system for the configuration changes made to take effect. Click Yes to restart now or "
    "No if you plan to restart later.";
const char kNoah4Running[] = "Please close Noah 4 before proceeding with this update.";

// Texts outside the string table, in every language.
const char kCatalogueNotLoaded[] = "Could not load the markets xml file.";
const char kUpdateInstalled[] = "Update installed successfully.";
const char kUpdateNotInstalled[] = "Update was not installed successfully.";
const char kWhiteListCompleted[] = "WhiteList completed successfully.";

}  // namespace texts
