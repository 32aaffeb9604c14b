// check: a medium read as Setup.exe reads it, every problem reported.
#include "Commands.h"

int CheckCommand(Output& out, int argc, wchar_t** argv)
{
    (void)argc;
    (void)argv;
    out.Error(L"MediaTool check: not built yet.");
    return kToolUsage;
}
