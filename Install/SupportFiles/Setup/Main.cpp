#include "DllSearch.h"
#include "SetupDriver.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    HardenDllSearchPath();
    TurnOnRedirectionGuard();

    // Without COM the catalogue cannot be loaded, and the run says so.
    ComApartment com;
    ExitCode result = ExitCode::Done;
    {
        SetupDriver driver;
        result = driver.Run();
    }
    return CodeOf(result);
}
