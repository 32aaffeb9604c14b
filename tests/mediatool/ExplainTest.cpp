// MediaTool explain on logs written here line by line, as Setup.exe writes them (one byte per
// character, CR LF, a text's own line break as CR CR LF): how it reads time stamps, runs,
// continuation lines and a file cut short, and what it does with input that is no such log,
// of any size. Logs of real runs are explained in the scenario tests (setup_scenario.Explain).
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

const std::string kProduct = "{6A0D2B1C-1111-2222-3333-444455556666}";

// One entry: "M/D H:M:S  text", a line break inside the text written as the program's text mode
// writes it.
std::string Entry(const std::string& stamp, const std::string& text)
{
    std::string bytes = stamp + "  ";
    for (char c : text) {
        if (c == '\n')
            bytes += "\r\n";
        else
            bytes += c;
    }
    return bytes + "\r\n";
}

// The lines every run begins with; an update medium has a Patches folder.
std::string Start(const std::string& stamp, bool update = false)
{
    return Entry(stamp, "m_szSrcDir: C:\\Medium\\Files") + Entry(stamp, "m_szPatchDir: C:\\Medium\\Patches") +
           Entry(stamp, update ? "Information : Patch Folder Exists" : "Information : No patch Exists") +
           Entry(stamp, "Xml Used as C:\\Medium\\Files\\Markets\\Markets.xml") + Entry(stamp, "C:\\ProgramData");
}

std::string ProductInformation(const std::string& stamp, const std::string& name = "Corvia")
{
    return Entry(stamp, "Product Information:\r\n\tProductCode: " + kProduct + "\r\n\tExeName: Corvia.exe\r\n\t"
                        "ProductName: " + name + "\r\n\tBrand: Valdane\r\n\tProductVer: 3.9\r\n\tNextPatch Ver: 3.10");
}

// A silent run from a full-installation medium that installs the product: from start to end at
// the two stamps.
std::string FirstInstallation(const std::string& started, const std::string& ended,
                              const std::string& name = "Corvia")
{
    return Start(started) + ProductInformation(started, name) + Entry(started, "Invoking Full Install") +
           Entry(started, "CreateWhiteListEntries with ProductCode '" + kProduct + "'") +
           Entry(ended, "\"C:\\Medium\\Files\\_isstub.exe\" /s");
}

// A silent run whose catalogue could not be loaded.
std::string NoCatalogue(const std::string& stamp)
{
    return Start(stamp) + Entry(stamp, "Could not load the markets xml file.");
}

struct Explained {
    ConsoleRun run;
    Json::Value document;
    const Json::Value& Runs() const { return *document.Member("runs"); }
    const Json::Value& Run(size_t i) const { return Runs().items.at(i); }
    std::string Text(size_t run, const std::string& name) const
    {
        const Json::Value* value = Run(run).Member(name);
        return value != nullptr ? value->text : std::string("(none)");
    }
    long Number(const std::string& name) const { return document.Member(name)->number; }
};

// explain --json on a log of these bytes.
Explained ExplainJson(const std::string& log)
{
    TempDir dir(L"explain");
    const std::wstring path = dir.Path() + L"PatchInstaller.Log";
    EXPECT_TRUE(WriteBytes(path, log));
    Explained explained;
    explained.run = RunMediaTool(L"explain \"" + path + L"\" --json");
    EXPECT_EQ(0, explained.run.exitCode) << explained.run.error;
    try {
        explained.document = Json(explained.run.out).Document();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "not a JSON document (" << e.what() << "): " << explained.run.out;
    }
    if (explained.document.Member("runs") == nullptr)
        throw std::runtime_error("no runs in " + explained.run.out);
    return explained;
}

std::vector<long> Numbers(const Json::Value& array)
{
    std::vector<long> numbers;
    for (const Json::Value& item : array.items)
        numbers.push_back(item.number);
    return numbers;
}

} // namespace

TEST(ExplainReading, HowLongARunRanIsReadAcrossMidnightAndTheTurnOfTheYear)
{
    const struct {
        const char* name;
        std::string started, ended;
        long seconds; // -1: not known
    } cases[] = {
        {"within a minute", "3/2 9:5:3", "3/2 9:6:15", 72},
        {"across midnight", "3/2 23:59:50", "3/3 0:0:10", 20},
        {"across the turn of the year", "12/31 23:59:58", "1/1 0:0:3", 5},
        {"across the end of February", "2/28 23:0:0", "3/1 1:0:0", 2 * 3600},
        {"over a weekend", "6/7 18:0:0", "6/9 8:0:0", 38 * 3600},
        {"a clock set back", "10/27 2:59:59", "10/27 2:0:9", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Explained explained = ExplainJson(FirstInstallation(c.started, c.ended));
        ASSERT_EQ(1u, explained.Runs().items.size());
        EXPECT_EQ(c.started, explained.Text(0, "started"));
        EXPECT_EQ(c.ended, explained.Text(0, "ended"));
        const Json::Value* seconds = explained.Run(0).Member("seconds");
        if (c.seconds < 0) {
            EXPECT_EQ(nullptr, seconds);
        } else {
            ASSERT_NE(nullptr, seconds);
            EXPECT_EQ(c.seconds, seconds->number);
        }
        EXPECT_EQ("first-installation", explained.Text(0, "decision"));
    }
}

TEST(ExplainReading, ALogOfSeveralRunsIsSplitAndTheLastComesFirst)
{
    // As the fallback log grows: runs appended one after the other.
    const std::string log = NoCatalogue("5/4 8:0:0") + FirstInstallation("5/4 8:1:0", "5/4 8:1:1") +
                            NoCatalogue("5/4 8:2:0");
    const Explained explained = ExplainJson(log);
    EXPECT_EQ(3, explained.Number("runs_in_log"));
    EXPECT_EQ(0, explained.Number("runs_left_out"));
    ASSERT_EQ(3u, explained.Runs().items.size());
    const struct {
        const char* started;
        const char* decision;
        long exitCode;
    } expected[] = {{"5/4 8:2:0", "stopped-at-start", -1},
                    {"5/4 8:1:0", "first-installation", 0},
                    {"5/4 8:0:0", "stopped-at-start", -1}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].started, explained.Text(i, "started"));
        EXPECT_EQ(expected[i].decision, explained.Text(i, "decision"));
        EXPECT_EQ(std::vector<long>{expected[i].exitCode}, Numbers(*explained.Run(i).Member("exit_codes")));
    }
    EXPECT_EQ(1, explained.Run(2).Member("first_line")->number);

    // Of many runs the last ones are kept, and the rest counted.
    std::string many;
    for (int i = 0; i < 40; ++i)
        many += NoCatalogue("5/4 9:" + std::to_string(i) + ":0");
    const Explained kept = ExplainJson(many);
    EXPECT_EQ(40, kept.Number("runs_in_log"));
    EXPECT_EQ(40 - static_cast<long>(kept.Runs().items.size()), kept.Number("runs_left_out"));
    EXPECT_GT(kept.Runs().items.size(), 1u);
    EXPECT_EQ("5/4 9:39:0", kept.Text(0, "started"));
}

TEST(ExplainReading, TextsWithLineBreaksAndLatin1CharactersAreReadAsTheyWereWritten)
{
    // The product's name in Latin-1, inside the product information's lines (CR CR LF).
    const Explained explained = ExplainJson(FirstInstallation("7/1 10:0:0", "7/1 10:0:1", "Corvia H\xF6rger\xE4te"));
    const Json::Value& product = *explained.Run(0).Member("product");
    EXPECT_EQ("Corvia H\xC3\xB6rger\xC3\xA4te", product.Member("name")->text);
    EXPECT_EQ(kProduct, product.Member("code")->text);
    EXPECT_EQ("3.10", product.Member("next_version")->text);
    EXPECT_EQ("no", product.Member("installed")->text);
    const Json::Value& switches = *explained.Run(0).Member("switches");
    // The stub is started with the arguments passed on: /s, and nothing that needs passing.
    EXPECT_EQ("yes", switches.Member("silent")->text);
    EXPECT_EQ("no", switches.Member("x")->text);
}

TEST(ExplainReading, ALogCutShortSaysWhereTheRunStopped)
{
    const std::string whole = FirstInstallation("8/1 7:0:0", "8/1 7:0:1");
    const std::string invoking = "Invoking Full Install\r\n";
    const size_t cut = whole.find(invoking) + invoking.size();
    const struct {
        const char* name;
        std::string log;
        bool zeros;
    } cases[] = {
        {"after a whole line", whole.substr(0, cut), false},
        {"in the middle of a line", whole.substr(0, cut + 20), false},
        {"then zeros, as a machine that went down leaves it", whole.substr(0, cut + 20) + std::string(512, '\0'),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Explained explained = ExplainJson(c.log);
        ASSERT_EQ(1u, explained.Runs().items.size());
        EXPECT_EQ("Install", explained.Text(0, "stopped_in"));
        EXPECT_TRUE(explained.Run(0).Member("exit_codes")->items.empty());
        const Json::Value& steps = *explained.Run(0).Member("steps");
        ASSERT_EQ(1u, steps.items.size());
        EXPECT_EQ("failed", steps.items[0].Member("outcome")->text);
        const Json::Value& problems = *explained.Run(0).Member("problems");
        ASSERT_FALSE(problems.items.empty());
        EXPECT_NE(std::string::npos, problems.items.back().Member("fix")->text.find("the next run installs the product"))
            << problems.items.back().Member("fix")->text;
        EXPECT_EQ(c.zeros, explained.document.Member("ends_in_zero_bytes") != nullptr);
    }
}

TEST(ExplainReading, ALogThatBeginsInTheMiddleOfARunIsExplainedFromThere)
{
    const std::string whole = FirstInstallation("8/2 7:0:0", "8/2 7:0:1");
    const std::string fromProduct = whole.substr(whole.find("8/2 7:0:0  Product Information"));
    const Explained explained = ExplainJson(fromProduct);
    ASSERT_EQ(1u, explained.Runs().items.size());
    EXPECT_EQ("first-installation", explained.Text(0, "decision"));
    // A silent run installs the product from a full-installation medium only: the decision tells.
    EXPECT_EQ("full", explained.Text(0, "medium"));
    bool said = false;
    for (const Json::Value& note : explained.Run(0).Member("cannot_tell")->items)
        said = said || note.text.find("begins in the middle") != std::string::npos;
    EXPECT_TRUE(said);
}

TEST(ExplainInput, WhatIsNoSuchLogIsRefusedWithExitTwo)
{
    TempDir dir(L"explain in");
    std::string binary;
    for (int i = 0; i < 200000; ++i)
        binary += static_cast<char>((i * 7919) % 251);
    const struct {
        const char* name;
        std::wstring arguments; // {dir} is the test's folder, with a blank in it
        const char* bytes;      // written to {dir}log when not null
        size_t size;
        std::string said;       // what standard error begins with
    } cases[] = {
        {"no log named", L"", nullptr, 0, "MediaTool explain: name the log"},
        {"two logs", L"a.log b.log", nullptr, 0, "MediaTool explain: one log at a time"},
        {"a missing file", L"\"{dir}missing.log\"", nullptr, 0, "MediaTool explain: "},
        {"a folder", L"\"{dir}.\"", nullptr, 0, "MediaTool explain: "},
        {"an empty file", L"\"{dir}log\"", "", 0, "MediaTool explain: "},
        {"binary bytes", L"\"{dir}log\"", binary.data(), binary.size(), "MediaTool explain: "},
        {"text of another program", L"\"{dir}log\"", "[Startup]\r\nPackageCode={1}\r\n", 29, "MediaTool explain: "},
        {"a log saved again as UTF-16", L"\"{dir}log\"", "\xFF\xFE" "3\0/\0" "2\0", 8, "MediaTool explain: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bytes != nullptr) {
            ASSERT_TRUE(WriteBytes(dir.Path() + L"log", std::string(c.bytes, c.size)));
        }
        std::wstring arguments = c.arguments;
        const size_t at = arguments.find(L"{dir}");
        if (at != std::wstring::npos)
            arguments.replace(at, 5, dir.Path());
        const ConsoleRun run = RunMediaTool(L"explain " + arguments);
        EXPECT_EQ(2, run.exitCode);
        EXPECT_EQ(0u, run.error.rfind(c.said, 0)) << run.error;
        EXPECT_EQ("", run.out);
    }
    const ConsoleRun help = RunMediaTool(L"explain --help");
    EXPECT_EQ(0, help.exitCode);
    EXPECT_EQ(0u, help.out.rfind("Usage: MediaTool explain <log file> [--json]", 0)) << help.out;
}

TEST(ExplainSize, AHundredMegabytesAndLinesOfAnyLengthAreReadInBoundedMemory)
{
    TempDir dir(L"explain big");
    // Runs of a fallback log that has grown for years, with a line of a megabyte among them.
    const std::string run = FirstInstallation("9/9 9:9:9", "9/9 9:9:10") + NoCatalogue("9/9 9:9:11");
    const std::string longLine = Entry("9/9 9:9:12", std::string(1 << 20, 'L'));
    const auto write = [&](const std::wstring& path, size_t bytes) {
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        std::string block;
        while (block.size() < (1u << 20))
            block += run;
        block += longLine;
        for (size_t written = 0; written < bytes; written += block.size()) {
            DWORD done = 0;
            ASSERT_TRUE(WriteFile(file, block.data(), static_cast<DWORD>(block.size()), &done, nullptr));
        }
        CloseHandle(file);
    };
    write(dir.Path() + L"small.log", 2u << 20);
    write(dir.Path() + L"big.log", 100u << 20);

    const ConsoleRun small = RunMediaTool(L"explain \"" + dir.Path() + L"small.log\" --json");
    const DWORD start = GetTickCount();
    const ConsoleRun big = RunMediaTool(L"explain \"" + dir.Path() + L"big.log\" --json");
    const DWORD took = GetTickCount() - start;
    EXPECT_EQ(0, small.exitCode) << small.error;
    EXPECT_EQ(0, big.exitCode) << big.error;
    Json::Value document = Json(big.out).Document();
    EXPECT_GT(document.Member("runs_in_log")->number, 50000);
    EXPECT_EQ("first-installation", document.Member("runs")->items.back().Member("decision")->text);
    // Fifty times the log, the same memory: nothing of it is kept but the last runs.
    std::printf("peak memory: %lu KiB for 2 MiB, %lu KiB for 100 MiB, in %lu ms\n",
                static_cast<unsigned long>(small.peakMemory >> 10), static_cast<unsigned long>(big.peakMemory >> 10),
                static_cast<unsigned long>(took));
    ASSERT_NE(0u, small.peakMemory) << "the system does not tell a program's peak memory";
    EXPECT_LT(big.peakMemory, small.peakMemory + (4u << 20))
        << "2 MiB: " << small.peakMemory << " bytes, 100 MiB: " << big.peakMemory << " bytes";
    // Streamed, at some ten megabytes a second even on a loaded machine.
    EXPECT_LT(took, 30000u);
}
