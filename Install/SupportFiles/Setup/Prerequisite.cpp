#include "SetupDriver.h"

#include "Handles.h"
#include "LogTexts.h"
#include "Paths.h"

namespace {

const wchar_t kNet4Key[] = L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full";
const wchar_t kNet4Installer[] = L"Prereq\\Net 4\\dotNetFx40_Full_x86_x64.exe";

// The framework installer's own exit codes, beside Windows Installer's (InstallerExit::Other).
const DWORD kNet4NotFound = ERROR_FILE_NOT_FOUND;
const DWORD kNet4SystemRequirements = 5100;
const DWORD kNet4InternalState = 5101;

// What the framework installer's exit code means to the run: by its class, or for the class
// Other by the installer's own code.
struct Net4Outcome {
    InstallerExit exit;
    DWORD ownCode; // for InstallerExit::Other
    const wchar_t* line;
    StepOutcome result;
};

const Net4Outcome kNet4Outcomes[] = {
    {InstallerExit::Success, 0, kLogNet4Installed, StepOutcome::Done},
    {InstallerExit::Other, kNet4NotFound, kLogNet4NotFound,
     StepOutcome::Failed},
    {InstallerExit::Cancelled, 0, kLogNet4Cancelled, StepOutcome::Failed},
    {InstallerExit::Fatal, 0, kLogNet4Fatal,
     StepOutcome::Failed},
    {InstallerExit::RestartStarted, 0,
     kLogNet4RestartStarted,
     StepOutcome::RestartRequired},
    {InstallerExit::RestartRequired, 0,
     kLogNet4RestartRequired,
     StepOutcome::RestartRequired},
    {InstallerExit::Other, kNet4SystemRequirements,
     kLogNet4SystemRequirements, StepOutcome::Failed},
    {InstallerExit::Other, kNet4InternalState, kLogNet4InternalState,
     StepOutcome::Failed},
};

const Net4Outcome* FindOutcome(DWORD code)
{
    const InstallerExit exit = ClassifyInstallerExit(code);
    for (const Net4Outcome& outcome : kNet4Outcomes) {
        if (outcome.exit == exit && (exit != InstallerExit::Other || outcome.ownCode == code))
            return &outcome;
    }
    return nullptr;
}

} // namespace

bool IsWindowsXpSp3OrLater()
{
    return IsWindowsAtLeast(5, 1, 3);
}

bool IsNet4Installed()
{
    ScopedKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kNet4Key, 0, KEY_READ, key.Receive()) != ERROR_SUCCESS)
        return false;
    DWORD value = 0;
    DWORD type = REG_NONE;
    DWORD size = sizeof(value);
    return RegQueryValueExW(key.Get(), L"Install", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
               ERROR_SUCCESS &&
           type == REG_DWORD && size == sizeof(value) && value == 1;
}

StepOutcome SetupDriver::InstallNet4()
{
    const ChildRun child = InvokeNet4Install();
    // An installer that is not on the medium reads as the installer's own "not found"; any
    // other failed start is an unknown error, with the system's code.
    const DWORD code = child.started ? child.exitCode : child.startError;
    const Net4Outcome* outcome =
        child.started || child.startError == ERROR_FILE_NOT_FOUND ? FindOutcome(code) : nullptr;
    if (outcome == nullptr) {
        WriteLogFormat(kLine, kLogNet4UnknownError, static_cast<int>(code));
        return StepOutcome::Failed;
    }
    WriteLog(outcome->line);
    if (outcome->result == StepOutcome::RestartRequired)
        m_bRebootRequired = true;
    return outcome->result;
}

bool SetupDriver::Net4InstallerPath(wchar_t (&path)[kTextSize])
{
    // The installer lies below the patch folder when there is one, even if it is not there.
    return JoinPath(path, IsExistingFolder(m_szPatchDir) ? m_szPatchDir : m_szSrcDir, kNet4Installer);
}

bool SetupDriver::BuildNet4Command(wchar_t (&commandLine)[kTextSize])
{
    // Its path holds a blank, so it is quoted.
    wchar_t installer[kTextSize] = {};
    return Net4InstallerPath(installer) &&
           TextBuilder(commandLine)
               .Format(L"\"%ls\" %ls", installer, m_bSilent ? L"/q /norestart" : L"/passive /norestart")
               .Fits();
}

ChildRun SetupDriver::InvokeNet4Install()
{
    WriteLog(kLogInvokingNet4);
    wchar_t commandLine[kTextSize] = {};
    const bool fits = BuildNet4Command(commandLine);
    return StartChild(commandLine, fits, true);
}
