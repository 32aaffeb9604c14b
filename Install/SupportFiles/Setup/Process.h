// Child programs: the installer stub, Windows Installer and the .NET Framework installer.
#pragma once

#include <windows.h>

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

// Starts commandLine (which the system may write into) and, with wait, waits for the child
// while watching the thread's queue. It logs nothing: its callers do.
ChildRun RunProcess(wchar_t* commandLine, bool wait);
