/*
 * Turns the process command line into the driver's switch flags and into m_szArgs, the text handed
 * on to the installer stub. Each argument after the program name is cut to kTextSize and matched
 * whole against kSwitches. It sets at most one flag, and it is appended to m_szArgs when it is
 * unknown or marked passedOn. ParseCommandLineText takes any text, so the parsing does not depend
 * on the live command line.
 */
#include "SetupDriver.h"

#include <shellapi.h>

namespace {

enum class Switch { Uninstall, Silent, WebUpdate, FinalReport, NoPrereqs, WhiteList, None };

struct SwitchEntry {
    const wchar_t* text;
    // With exact case, "/Q" matches no entry and sets no flag, but it is still passed on as
    // unknown text.
    bool exactCase;
    Switch which;
    bool passedOn; // handed on to the installer stub
};

// Compared in this order; the first match wins.
const SwitchEntry kSwitches[] = {
    {L"/x", false, Switch::Uninstall, true},
    {L"/s", false, Switch::Silent, true},
    {L"/q", true, Switch::Silent, true},
    {L"/v/qn", true, Switch::Silent, true},
    {L"/webupdate", false, Switch::WebUpdate, false},
    {L"/f", false, Switch::FinalReport, false},
    {L"/noPrereqs", false, Switch::NoPrereqs, false},
    {L"/whitelist", false, Switch::WhiteList, false},
};

const SwitchEntry* FindSwitch(const wchar_t* argument)
{
    for (const SwitchEntry& entry : kSwitches) {
        const bool matches = entry.exactCase ? wcscmp(argument, entry.text) == 0
                                             : EqualsNoCase(argument, entry.text);
        if (matches)
            return &entry;
    }
    return nullptr;
}

} // namespace

void SetupDriver::ParseCommandLine()
{
    ParseCommandLineText(GetCommandLineW());
}

void SetupDriver::ParseCommandLineText(const wchar_t* commandLine)
{
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(commandLine, &count);
    if (arguments == nullptr)
        return;
    if (count > 1) {
        // Set for any argument, even one that no switch knows.
        m_bHasArgs = true;
        for (int i = 1; i < count; ++i) {
            // An argument too long for the buffer is cut; the stub gets what fits.
            wchar_t argument[kTextSize] = {};
            TextCopyCut(argument, arguments[i]);

            const SwitchEntry* entry = FindSwitch(argument);
            switch (entry != nullptr ? entry->which : Switch::None) {
            case Switch::Uninstall: m_bUninstall = true; break;
            case Switch::Silent: m_bSilent = true; break;
            case Switch::WebUpdate: m_bWebUpdate = true; break;
            case Switch::FinalReport: m_bFinalReport = true; break;
            case Switch::NoPrereqs: m_bInstallPrereqs = false; break;
            case Switch::WhiteList: m_bWhiteList = true; break;
            case Switch::None: break;
            }

            // Unknown arguments go on too; /webupdate, /f, /noPrereqs and /whitelist are kept
            // back.
            if (entry == nullptr || entry->passedOn) {
                TextAppendCut(m_szArgs, argument);
                if (i + 1 < count)
                    TextAppendCut(m_szArgs, L" ");
            }
        }
    }
    // Frees the array from CommandLineToArgvW; every argument was copied out beforehand, so
    // nothing points into it afterwards.
    LocalFree(arguments);
}
