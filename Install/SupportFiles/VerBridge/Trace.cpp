#include "Trace.h"

#include "ConsoleLine.h"

namespace VerBridge {

void WriteTraceLine(const wchar_t* first, const wchar_t* second, const wchar_t* third) noexcept
{
    // The host's standard output as it is now: a host may change it between calls.
    ConsoleLine line(GetStdHandle(STD_OUTPUT_HANDLE));
    line.Append(first);
    line.Append(second);
    line.Append(third);
    line.End();
}

} // namespace VerBridge
