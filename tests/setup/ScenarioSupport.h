// Shared pieces of the scenario tests: catalogues and what a run leaves behind.
#pragma once

#include "TestSupport.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace scenario {

// A product that no fixture package installs.
const char kAbsentProduct[] = "{0C5E0A11-7E57-4000-8000-00000000ABCD}";
// The product of the fixture package corvia39.msi.
const char kFixtureProduct[] = "{6A0D2B1C-1111-2222-3333-444455556666}";

// A catalogue for productCode, with name Corvia and exe Corvia, and the lists given.
inline std::string Catalogue(const std::string& productCode, const std::string& lists = "",
                             const std::string& productName = "Corvia")
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Markets ProductCode=\"" + productCode +
           "\" ExeName=\"Corvia\" ProductName=\"" + productName +
           "\" Brand=\"Valdane\" ProductVersion=\"3.9\" NextPatchProductVersion=\"3.10\">\r\n" + lists +
           "</Markets>\r\n";
}

// An environment variable of the test program; empty when it is not set.
inline std::wstring Environment(const wchar_t* name)
{
    wchar_t value[1024] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, 1024);
    return length < 1024 ? std::wstring(value, length) : std::wstring();
}

// The installed product's component configuration, naming its configuration database.
inline std::string DatabaseConfig(const std::wstring& databasePath)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><configuration><userSettings>"
           "<Valdane.Ostrivel.Properties.Settings><setting name=\"AttachDBFilename\" serializeAs=\"String\">"
           "<value>" +
           testsupport::Narrow(databasePath) +
           "</value></setting></Valdane.Ostrivel.Properties.Settings></userSettings></configuration>";
}

// The installed product's own configuration, as a web update finds it; extra goes
// into the document (a comment, for instance) to give it some size.
inline std::string ProductConfig(const std::string& extra = "")
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<configuration>" + extra +
           "<appSettings><add key=\"ReadyToInstall\" value=\"true\"/><add key=\"ProductVersion\" "
           "value=\"3.9\"/></appSettings></configuration>\r\n";
}

// A market file made with openssl at build time (v1.2.3, big_v1.2.4, corrupt...); empty
// when the fixtures were not built.
inline std::string MarketFixture(const std::wstring& name)
{
    return testsupport::ReadBytes(testsupport::TestDataDir() + L"setupmarket\\" + name + L".mkt");
}

// Files below folder whose names end with suffix (relative paths), e.g. temporaries left behind.
inline std::vector<std::string> FilesEndingWith(const std::wstring& folder, const std::wstring& suffix)
{
    std::vector<std::string> found;
    for (const auto& file : testsupport::SnapshotFiles(folder)) {
        const std::wstring& name = file.first;
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            found.push_back(testsupport::Narrow(name));
    }
    return found;
}

// The paths whose entries differ between two snapshots (SnapshotFiles): changed, added or
// removed, in order.
inline std::vector<std::string> ChangedPaths(const std::map<std::wstring, std::string>& before,
                                             const std::map<std::wstring, std::string>& after)
{
    std::vector<std::string> changed;
    for (const auto& file : before) {
        const auto now = after.find(file.first);
        if (now == after.end() || now->second != file.second)
            changed.push_back(testsupport::Narrow(file.first));
    }
    for (const auto& file : after) {
        if (before.count(file.first) == 0)
            changed.push_back(testsupport::Narrow(file.first));
    }
    std::sort(changed.begin(), changed.end());
    return changed;
}

// The log's lines without the empty, unstamped ones at its end: a system's text ends in a
// line break of its own.
inline std::vector<std::string> WithoutTrailingBreaks(std::vector<std::string> lines)
{
    while (!lines.empty() && lines.back() == "!bad stamp: ")
        lines.pop_back();
    return lines;
}

inline bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The lines of the log from the first one equal to first on (empty when it is not there).
inline std::vector<std::string> From(const std::vector<std::string>& lines, const std::string& first)
{
    auto it = std::find(lines.begin(), lines.end(), first);
    return std::vector<std::string>(it, lines.end());
}

// The line after the first one equal to line: what the system said about it (its text for
// a failed copy or start). Empty when there is none.
inline std::string LineAfter(const std::vector<std::string>& lines, const std::string& line)
{
    auto it = std::find(lines.begin(), lines.end(), line);
    return it == lines.end() || it + 1 == lines.end() ? std::string() : *(it + 1);
}

// The lines after the product information entry: what the run did once it knew the product.
// (The entry's last line carries no time stamp of its own.)
inline std::vector<std::string> AfterProductInformation(const std::vector<std::string>& lines)
{
    auto it = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("\tNextPatch Ver: ") != std::string::npos;
    });
    return it == lines.end() ? std::vector<std::string>() : std::vector<std::string>(it + 1, lines.end());
}

} // namespace scenario
