// Child programs: the installer stub, Windows Installer and the .NET Framework installer.
#pragma once

#include <windows.h>

#include <stddef.h>

// The patch command line names the patch, its source folder and properties: it gets more room
// than the other child command lines (kTextSize).
const size_t kPatchCommandSize = 2048;

// What became of a child program.
struct ChildRun {
    bool started;     // false: the system did not start it, and startError says why
    DWORD startError; // the system's error code of a failed start; 0 after a start
    DWORD exitCode;   // after a wait, the child's exit code (STILL_ACTIVE when the wait was
                      // given up while the child ran on); 0 when not waited for or not started
};

// What an installer's exit code says, read as Windows Installer's codes: the patch (MsiExec.Exe)
// and the .NET Framework installer both end with them.
enum class InstallerExit {
    Success,         // 0
    RestartStarted,  // 1641: done, and the installer has started a restart
    RestartRequired, // 3010: done; a restart completes it
    Cancelled,       // 1602: the user cancelled
    Fatal,           // 1603: a fatal error
    Other,           // any other code: the installer's own, or an unknown failure
};

InstallerExit ClassifyInstallerExit(DWORD exitCode);

// Starts commandLine (which the system may write into) and, with wait, waits for the child
// while watching the thread's queue. It logs nothing: its callers do.
ChildRun RunProcess(wchar_t* commandLine, bool wait);

// Whether text may stand between the quotes of a value on a child's command line
// (PROPERTY="text", /v"PROPERTY=text") without changing how the line splits. Refused: the
// double quote; the backslash, which escapes a closing quote right behind it; control
// characters (U+0000 to U+001F, U+007F to U+009F), which no value needs and the log must not
// carry; and any character that the ANSI code page's best fit turns into one of these, since a
// child that reads its command line in ANSI gets that character instead (U+FF02 becomes a
// quote under code page 1252). Letters and digits of any script otherwise stand.
bool CanStandInQuotedValue(const wchar_t* text);

// text as a log line may show it: each character that cannot stand in a quoted value written
// as \xNN, or \uNNNN above U+00FF; the others as they are. Cut before the first character
// whose form does not fit (false).
bool ShowUnquotable(const wchar_t* text, wchar_t* shown, size_t shownSize);

template <size_t N> bool ShowUnquotable(const wchar_t* text, wchar_t (&shown)[N])
{
    return ShowUnquotable(text, shown, N);
}
