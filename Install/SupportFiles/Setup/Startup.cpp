// Where Setup.exe starts in the MinGW build (linked with -nostartfiles). The program needs
// nothing a C runtime start-up prepares: no static constructors or atexit functions, no
// thread-local data, no argv (Run reads GetCommandLineW itself), no floating point. The few
// C functions it calls come from msvcrt.dll, which initialises itself when it is loaded.
// So the image starts here, gives wWinMain what the system would, and ends the process with
// its result. A Visual Studio build keeps its own CRT entry, which calls the same wWinMain.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int show);

namespace {

// The command line after the program's name (quoted or not) and the blanks behind it.
wchar_t* ArgumentsOf(wchar_t* line)
{
    bool quoted = false;
    for (; *line != L'\0'; ++line) {
        if (*line == L'"')
            quoted = !quoted;
        else if (!quoted && (*line == L' ' || *line == L'\t'))
            break;
    }
    while (*line == L' ' || *line == L'\t')
        ++line;
    return line;
}

} // namespace

// Never returns: the exit code is wWinMain's, as with a C runtime's exit.
extern "C" void __cdecl SetupEntry()
{
    STARTUPINFOW startup;
    GetStartupInfoW(&startup);
    const int show = (startup.dwFlags & STARTF_USESHOWWINDOW) != 0 ? startup.wShowWindow : SW_SHOWDEFAULT;
    const int result = wWinMain(GetModuleHandleW(nullptr), nullptr, ArgumentsOf(GetCommandLineW()), show);
    ExitProcess(static_cast<UINT>(result));
}
