// Reading a log as lines, and finding lines in it: in order, after another line, or
// from a line on. Assertions look for what they test among the lines, not at fixed
// positions, so that a new log line elsewhere breaks no unrelated test.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace testsupport {

// The file split at CR LF into lines (bytes as in the file); a final empty piece dropped.
std::vector<std::string> ReadLogLines(const std::wstring& path);
// "M/D H:M:S  text" -> "text". A line whose stamp is not exactly of that form
// comes back as "!bad stamp: " + line, so a comparison fails visibly.
std::string StripTimestamp(const std::string& line);
// ReadLogLines with StripTimestamp applied to each line.
std::vector<std::string> ReadStampedLog(const std::wstring& path);

bool StartsWith(const std::string& text, const std::string& start);
bool Contains(const std::vector<std::string>& lines, const std::string& line);
size_t CountStartingWith(const std::vector<std::string>& lines, const std::string& start);

// The lines from the first one equal to first on (empty when it is not there).
std::vector<std::string> From(const std::vector<std::string>& lines, const std::string& first);
// The line after the first one equal to line: what the system said about it (its text for
// a failed copy or start). Empty when there is none.
std::string LineAfter(const std::vector<std::string>& lines, const std::string& line);
// The lines without the empty, unstamped ones at the end: a system's text ends in a line
// break of its own.
std::vector<std::string> WithoutTrailingBreaks(std::vector<std::string> lines);
// The lines after Setup's product information entry: what the run did once it knew the
// product. (The entry's last line carries no time stamp of its own.)
std::vector<std::string> AfterProductInformation(const std::vector<std::string>& lines);

// A line that ContainsInOrder looks for: the whole line, or its start.
class ExpectedLine {
public:
    ExpectedLine(const char* line) : m_text(line) {}
    ExpectedLine(std::string line) : m_text(std::move(line)) {}
    static ExpectedLine StartingWith(std::string start);

    bool Matches(const std::string& line) const;
    std::string Describe() const;

private:
    std::string m_text;
    bool m_start = false;
};
inline ExpectedLine LineStartingWith(std::string start)
{
    return ExpectedLine::StartingWith(std::move(start));
}

// Each expected line is found after the one before it; other lines may come between them.
::testing::AssertionResult ContainsInOrder(const std::vector<std::string>& lines,
                                           const std::vector<ExpectedLine>& expected);
::testing::AssertionResult ContainsInOrder(const std::vector<std::string>& lines,
                                           std::initializer_list<ExpectedLine> expected);
::testing::AssertionResult ContainsInOrder(const std::vector<std::string>& lines,
                                           const std::vector<std::string>& expected);

}  // namespace testsupport
