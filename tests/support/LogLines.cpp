/*
 * Reads a log file as lines split at CR LF and strips each line's "M/D H:M:S  " stamp by consuming
 * five numbers, each with its separator. It then searches the resulting lines. ExpectedLine
 * matches a whole line or its start. ContainsInOrder walks the lines once, resuming each search
 * after the previous match, and on failure prints every line with its index.
 */
#include "LogLines.h"

#include "FileSystem.h"

#include <algorithm>
#include <cstdlib>

namespace testsupport {

namespace {

bool IsDigits(const std::string& s, size_t from, size_t to)
{
    // An empty field is not a number.
    if (from >= to)
        return false;
    for (size_t i = from; i < to; ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

// One number of a stamp at pos, ending at the given separator: no leading zero,
// within [low, high]. Moves pos past the separator.
bool StampNumber(const std::string& line, size_t& pos, const char* separator, int low, int high)
{
    size_t end = line.find(separator, pos);
    // find looks for the separator anywhere after pos, so this length check is what confines the
    // field to one or two digits.
    if (end == std::string::npos || end - pos > 2 || !IsDigits(line, pos, end))
        return false;
    // Fields are unpadded: "7" and "0" pass, but "07" fails.
    if (end - pos == 2 && line[pos] == '0')
        return false;
    int value = std::atoi(line.substr(pos, end - pos).c_str());
    if (value < low || value > high)
        return false;
    // The last separator is two blanks, so pos moves past both. For "12/3 9:5:7  Setup started"
    // the five fields read 12, 3, 9, 5 and 7, leaving pos on "Setup started".
    pos = end + std::char_traits<char>::length(separator);
    return true;
}

}  // namespace

std::vector<std::string> ReadLogLines(const std::wstring& path)
{
    std::vector<std::string> lines;
    std::string bytes = ReadBytes(path);
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t end = bytes.find("\r\n", pos);
        // A file ending in CR LF leaves pos equal to the size, so no empty last piece is added;
        // "a\r\n\r\n" gives "a" and "". A lone LF stays inside its line.
        if (end == std::string::npos) {
            lines.push_back(bytes.substr(pos));
            break;
        }
        lines.push_back(bytes.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

std::string StripTimestamp(const std::string& line)
{
    size_t pos = 0;
    if (StampNumber(line, pos, "/", 1, 12) && StampNumber(line, pos, " ", 1, 31) &&
        StampNumber(line, pos, ":", 0, 23) && StampNumber(line, pos, ":", 0, 59) &&
        StampNumber(line, pos, "  ", 0, 59))
        return line.substr(pos);
    // An empty line fails the first field and becomes exactly "!bad stamp: ", which is what
    // WithoutTrailingBreaks looks for.
    return "!bad stamp: " + line;
}

std::vector<std::string> ReadStampedLog(const std::wstring& path)
{
    std::vector<std::string> lines = ReadLogLines(path);
    for (std::string& line : lines)
        line = StripTimestamp(line);
    return lines;
}

bool StartsWith(const std::string& text, const std::string& start)
{
    // A text shorter than start compares unequal, and an empty start matches every text.
    return text.compare(0, start.size(), start) == 0;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

size_t CountStartingWith(const std::vector<std::string>& lines, const std::string& start)
{
    return static_cast<size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return StartsWith(line, start); }));
}

std::vector<std::string> From(const std::vector<std::string>& lines, const std::string& first)
{
    auto it = std::find(lines.begin(), lines.end(), first);
    // When first is not found, it is end, and the result is an empty vector.
    return std::vector<std::string>(it, lines.end());
}

std::string LineAfter(const std::vector<std::string>& lines, const std::string& line)
{
    auto it = std::find(lines.begin(), lines.end(), line);
    return it == lines.end() || it + 1 == lines.end() ? std::string() : *(it + 1);
}

std::vector<std::string> WithoutTrailingBreaks(std::vector<std::string> lines)
{
    // Only the run of such lines at the end is dropped; an empty line in the middle stays.
    while (!lines.empty() && lines.back() == "!bad stamp: ")
        lines.pop_back();
    return lines;
}

std::vector<std::string> AfterProductInformation(const std::vector<std::string>& lines)
{
    auto it = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("\tNextPatch Ver: ") != std::string::npos;
    });
    // The result starts after the first line holding the marker; with no such line it is empty.
    return it == lines.end() ? std::vector<std::string>() : std::vector<std::string>(it + 1, lines.end());
}

ExpectedLine ExpectedLine::StartingWith(std::string start)
{
    ExpectedLine line(std::move(start));
    line.m_start = true;
    return line;
}

bool ExpectedLine::Matches(const std::string& line) const
{
    return m_start ? StartsWith(line, m_text) : line == m_text;
}

std::string ExpectedLine::Describe() const
{
    return (m_start ? "a line starting with \"" : "\"") + m_text + "\"";
}

::testing::AssertionResult ContainsInOrder(const std::vector<std::string>& lines,
                                           const std::vector<ExpectedLine>& expected)
{
    size_t next = 0;  // where the search for the next expected line starts
    for (size_t e = 0; e < expected.size(); ++e) {
        size_t at = next;
        // The search starts at next, so each line can satisfy only one expectation: {"a", "a"}
        // needs two lines equal to "a".
        while (at < lines.size() && !expected[e].Matches(lines[at]))
            ++at;
        if (at == lines.size()) {
            ::testing::AssertionResult failure = ::testing::AssertionFailure();
            failure << expected[e].Describe() << " not found";
            if (e > 0)
                failure << " after " << expected[e - 1].Describe() << " (line " << next - 1 << ")";
            failure << "; the lines:\n";
            for (size_t i = 0; i < lines.size(); ++i)
                failure << "  " << i << ": " << lines[i] << "\n";
            return failure;
        }
        next = at + 1;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult ContainsInOrder(const std::vector<std::string>& lines,
                                           std::initializer_list<ExpectedLine> expected)
{
    // The initializer-list and string overloads rely on ExpectedLine's converting constructors, so
    // a plain string expects a whole line.
    return ContainsInOrder(lines, std::vector<ExpectedLine>(expected));
}

::testing::AssertionResult ContainsInOrder(const std::vector<std::string>& lines,
                                           const std::vector<std::string>& expected)
{
    return ContainsInOrder(lines, std::vector<ExpectedLine>(expected.begin(), expected.end()));
}

}  // namespace testsupport
