// Runs a console program and keeps what it wrote to standard output and standard error.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace testsupport {

struct ConsoleRun {
    bool started = false;
    long exitCode = 0;  // signed, as the program returned it
    std::string out;    // standard output, bytes as written (UTF-8 into a file)
    std::string error;  // standard error
    // The most memory it held at once (peak private bytes) as last seen while it ran; 0 when it
    // ended before it was looked at.
    size_t peakMemory = 0;
    std::vector<std::string> OutLines() const;  // out split at CR LF
};

// How a program's standard streams are set up.
enum class Streams {
    Captured,  // output and error go to files of their own and come back in out and error
    None,      // no standard handles and no console at all (a detached process)
};

// Starts the command line and waits for it (at most timeoutMs; then it is ended and exitCode
// is -1).
ConsoleRun RunConsole(const std::wstring& commandLine, Streams streams = Streams::Captured,
                      DWORD timeoutMs = 120000);

// MediaTool.exe from the bin folder, with these arguments.
ConsoleRun RunMediaTool(const std::wstring& arguments);
// A folder as one argument: quoted, without its trailing backslash, which would escape the
// closing quote.
std::wstring FolderArgument(const std::wstring& folder);

}  // namespace testsupport
