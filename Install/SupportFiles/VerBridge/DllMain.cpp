// The library's entry point. It has nothing to set up or tear down: no static objects, no
// thread-local data, no state between calls. The MinGW build makes this the image's entry
// (linked with -nostartfiles), so a load runs no C runtime start-up and leaves nothing
// behind when the library is freed; a Visual Studio build calls it from its CRT entry.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}

// One absolute address (its own), never read, so that the linker writes a base relocation
// table into the 64-bit library too: its code addresses everything relative to itself, and
// an image without the table counts as not relocatable to loaders and checks that enforce
// ASLR. The MinGW build keeps it through the linker (see CMakeLists.txt).
extern "C" const void* const VerBridgeRelocationAnchor = &VerBridgeRelocationAnchor;
