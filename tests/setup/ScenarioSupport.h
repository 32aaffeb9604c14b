// Shared pieces of the scenario tests: catalogues and what a run leaves behind.
#pragma once

#include "TestSupport.h"

#include <algorithm>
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
