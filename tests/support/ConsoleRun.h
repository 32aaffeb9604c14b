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
    std::vector<std::string> OutLines() const;  // out split at CR LF
};

// Starts the command line with its standard output and error going to files of its own and
// waits for it (at most timeoutMs; then it is ended and exitCode is -1).
ConsoleRun RunConsole(const std::wstring& commandLine, DWORD timeoutMs = 120000);

}  // namespace testsupport
