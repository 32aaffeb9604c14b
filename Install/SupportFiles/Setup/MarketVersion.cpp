#include "SetupDriver.h"

#include "Handles.h"
#include "LogTexts.h"

#include <shlwapi.h>
#include <strsafe.h>

#include <cwchar>

namespace {

// VerBridge.dll's one export: it writes the version text into the caller's buffer of
// kTextSize characters, or leaves the buffer as it was.
typedef void(WINAPI* GetVersionFn)(const wchar_t* path, wchar_t* version);

} // namespace

MarketVersionText SetupDriver::GetMarketVersion(const wchar_t* path)
{
    MarketVersionText version = {};
    WriteLogFormat(kLongLine, kLogGetMarketVersion, path);
    if (!PathFileExistsW(path))
        return version;

    // Loaded for this query only, from beside the program (the DLL search path holds no
    // current folder).
    ScopedLibrary bridge(LoadLibraryW(kVersionBridgeDll));
    if (!bridge) {
        WriteSystemError(GetLastError());
        return version;
    }
    GetVersionFn getVersion = ProcAddress<GetVersionFn>(bridge.Get(), "GetVersion");
    if (getVersion != nullptr) {
        wchar_t pathCopy[kTextSize] = {};
        wchar_t output[kTextSize] = {};
        TextCopyCut(pathCopy, path); // the library's buffer holds no more
        getVersion(pathCopy, output);
        // Whatever the library left, the text ends within the buffer.
        output[kTextSize - 1] = L'\0';
        TextCopy(version.text, output);
    }
    return version;
}

void SetupDriver::ParseMarketVersion(const wchar_t* text, int& major, int& minor, int& dataVersion)
{
    const wchar_t* firstStop = wcschr(text, L'.');
    if (firstStop == nullptr) {
        WriteLogFormat(kShortLine, kLogBadMajorVersion, text);
        return;
    }
    if (firstStop == wcsrchr(text, L'.')) {
        WriteLogFormat(kShortLine, kLogBadVersion, text);
        return;
    }

    // Tokens are the runs between full stops; several stops in a row separate once.
    int* const parts[] = {&major, &minor, &dataVersion};
    size_t found = 0;
    for (const wchar_t* p = text; *p != L'\0' && found < 3;) {
        if (*p == L'.') {
            ++p;
            continue;
        }
        const wchar_t* end = wcschr(p, L'.');
        const size_t length = end != nullptr ? static_cast<size_t>(end - p) : wcslen(p);
        wchar_t token[kTextSize] = {};
        StringCchCopyNW(token, kTextSize, p, length); // a longer token is cut: its digits end far earlier
        // wcstol reads leading blanks, a sign and digits, and clamps to the 32-bit range
        // (long is 32 bits on Windows).
        *parts[found++] = static_cast<int>(wcstol(token, nullptr, 10));
        p += length;
    }
}

bool SetupDriver::IsMarketVersionAtLeast(const wchar_t* first, const wchar_t* second)
{
    int firstMajor = 0, firstMinor = 0, firstData = 0;
    int secondMajor = 0, secondMinor = 0, secondData = 0;
    ParseMarketVersion(first, firstMajor, firstMinor, firstData);
    ParseMarketVersion(second, secondMajor, secondMinor, secondData);
    if (firstMajor != secondMajor)
        return firstMajor > secondMajor;
    if (firstMinor != secondMinor)
        return firstMinor > secondMinor;
    return firstData >= secondData;
}

MarketFileVerdict SetupDriver::ApplyVersionRule(const wchar_t* mediumVersion, const wchar_t* installedVersion)
{
    // An unreadable version is never taken for an older one: a market file is never
    // downgraded, and never overwritten by a file whose version cannot be read.
    const bool mediumRead = mediumVersion[0] != L'\0';
    const bool installedRead = installedVersion[0] != L'\0';
    if (!mediumRead) {
        const MarketFileVerdict keep = {MarketCopy::KeepUnreadable,
                                        installedRead ? kLogSourceVersionUnreadable : kLogVersionsUnreadable};
        return keep;
    }
    if (!installedRead) {
        const MarketFileVerdict overwrite = {MarketCopy::Overwrite, kLogTargetVersionUnreadable};
        return overwrite;
    }
    if (!IsMarketVersionAtLeast(mediumVersion, installedVersion)) {
        const MarketFileVerdict keep = {MarketCopy::KeepNewer, kLogTargetNewer};
        return keep;
    }
    const MarketFileVerdict copy = {MarketCopy::Copy, nullptr};
    return copy;
}
