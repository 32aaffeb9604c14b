// Fuzz runs of every input Setup.exe reads, fed in-process to the driver operations
// that read them, and of the logs it writes, fed to MediaTool explain: one test per format, each from a small corpus of valid inputs
// (SETUP_TEST_DATA\fuzz\<format>\), mutated by a fixed-seed generator.
//
//   FUZZ_ITERATIONS  inputs per format (5000 by default)
//   FUZZ_SEED        the run's seed, hex (0x...) or decimal; each format has its own default
//   FUZZ_ONLY        the number of one input to run alone, after the corpus (a fault that
//                    depends on what earlier inputs left behind needs FUZZ_ITERATIONS=n+1)
//   FUZZ_FINDINGS    folder where the input of a fault, crash or hang is saved
//
// After every input: the guards of Guards.h, the format's own checks, and every DOM
// document made during the input released by all but its rightful holder. Over the
// run: open handles and heap in use back where they were after the corpus.
#include "Explain.h"
#include "Guards.h"
#include "Mutate.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>

namespace {

// Inputs per format when FUZZ_ITERATIONS is unset or not a whole number. ReadRunSettings starts
// from it, and the heap slack below is reckoned against it.
const size_t kDefaultIterations = 5000;
// A single input that runs this long is reported as a hang, and the run ends.
const DWORD kHangMilliseconds = 120000;
// What the platform may still settle after the corpus warmed it up.
const size_t kHandleSlack = 8;
// Over 5000 inputs this is 26 bytes each: any BSTR, node or document lost per input is
// more. It holds only with oleaut32's string cache off (OANOCACHE=1, as CTest runs it),
// which otherwise keeps freed strings and grows with the lengths it has seen.
const size_t kHeapSlackBytes = 128 * 1024;

// ---- Environment and files --------------------------------------------------------

using testsupport::ComScope;
using testsupport::IsFile;
using testsupport::Narrow;
using testsupport::QuietStdout;
using testsupport::Random;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::TempFolderScope;
using testsupport::WriteBytes;

// Reads a whole-number environment variable. It is false when the variable is unset or empty, or
// when anything follows the digits. For example "12abc" leaves 12 in value but returns false, so
// callers must only use value on true.
bool EnvNumber(const wchar_t* name, std::uint64_t& value)
{
    const std::wstring text = testsupport::Environment(name);
    if (text.empty())
        return false;
    wchar_t* end = nullptr;
    // Base 0 lets the text choose its radix: "0x10" is 16, "010" is 8 and "10" is 10. That is how
    // FUZZ_SEED takes either hex or decimal.
    value = wcstoull(text.c_str(), &end, 0);
    // The whole text must be consumed. A trailing space or letter makes the setting count as
    // absent, not as a partial number.
    return end != nullptr && *end == L'\0';
}

// Lower-case hex with a "0x" prefix and no padding, as used in reports and findings file names. It
// collects digits lowest first and then emits them in reverse. For example, 255 gives digits
// "f","f" and the text "0xff". Sixteen digits cover any 64-bit value, so 24 slots are ample.
std::string Hex(std::uint64_t value)
{
    char digits[24] = {};
    size_t n = 0;
    // A do-while, so a value of zero still yields one digit: "0x0".
    do {
        digits[n++] = "0123456789abcdef"[value & 0xF];
        value >>= 4;
    } while (value != 0);
    std::string text = "0x";
    while (n > 0)
        text.push_back(digits[--n]);
    return text;
}

// The files of a folder, by name, in name order.
std::vector<std::wstring> FilesIn(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    // The folder must already end in a backslash, because "*" is appended directly. A missing
    // folder gives INVALID_HANDLE_VALUE and an empty list.
    HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        // Directories, including "." and "..", are skipped. Only plain files become corpus
        // entries.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            names.push_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    // Sorting by wchar_t code units makes the order case-sensitive ("B" before "a"). It also makes
    // the order independent of what the file system returns, so a sample index means the same file
    // on every machine.
    std::sort(names.begin(), names.end());
    return names;
}

// ---- The input under way, for the report of a crash or a hang -------------------------

struct CurrentInput {
    // Shared by the test thread, the watchdog thread and the crash filter, so that a report can
    // name the input under way. It points at the format's name literal.
    const char* format = "";
    std::uint64_t seed = 0;
    // "corpus N" for a corpus sample or "#N" for a mutated input. It is set by FuzzRun::Feed.
    std::string index;
    // Points at the caller's input string and notes. They are valid only while that input is being
    // fed, which is why RunInApartment nulls them after the loops.
    const std::string* bytes = nullptr;
    const Notes* notes = nullptr;
    // It is 1 only while Format::Feed runs, and is written with InterlockedExchange. The watchdog
    // judges hangs by it, so the checks after a feed are never timed.
    volatile LONG running = 0;
    // The GetTickCount value at the start of the feed. Unsigned subtraction keeps the elapsed time
    // right across the tick counter's wrap.
    volatile DWORD started = 0;
};
CurrentInput g_current;

// Saves the current input where FUZZ_FINDINGS says; the path, or why not.
std::string SaveCurrentInput()
{
    // An unset FUZZ_FINDINGS, and also having no current input, both return the "not saved" text.
    // The folder itself is not created here, so WriteBytes fails if it does not exist.
    const std::wstring findings = testsupport::Environment(L"FUZZ_FINDINGS");
    if (findings.empty() || g_current.bytes == nullptr)
        return "not saved (FUZZ_FINDINGS not set)";
    const std::wstring folder = findings + L"\\";
    std::string index = g_current.index;
    // The file name comes from the index with '#' removed and spaces turned into dashes. For
    // example, format "catalogue", seed 0x1 and index "corpus 3" give
    // "catalogue-0x1-corpus-3.bin", while "#12" gives "catalogue-0x1-12.bin".
    index.erase(std::remove(index.begin(), index.end(), '#'), index.end());
    std::replace(index.begin(), index.end(), ' ', '-');
    const std::string name = std::string(g_current.format) + "-" + Hex(g_current.seed) + "-" + index + ".bin";
    // The name is widened one char at a time. This holds because format names, hex digits,
    // "corpus" and indices are all ASCII.
    const std::wstring path = folder + std::wstring(name.begin(), name.end());
    return WriteBytes(path, *g_current.bytes) ? "saved to " + Narrow(path) : "could not be saved";
}

std::string DescribeCurrentInput()
{
    // For example "input #12 of seed 0xff (…)". The parenthesis holds whatever the Notes gathered
    // while the input was made, and is empty when none are set.
    return "input " + g_current.index + " of seed " + Hex(g_current.seed) + " (" +
           (g_current.notes != nullptr ? g_current.notes->Text() : std::string()) + ")";
}

// "module+offset" of a code address, so that a crash says whose code it was in.
std::string CodeLocation(const void* address)
{
    HMODULE module = nullptr;
    wchar_t path[MAX_PATH] = {};
    // FROM_ADDRESS treats the pointer as an address inside a loaded module rather than a name.
    // UNCHANGED_REFCOUNT means no FreeLibrary is owed for the handle.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module) ||
        GetModuleFileNameW(module, path, MAX_PATH) == 0)
        return "an unknown module";
    const wchar_t* name = wcsrchr(path, L'\\');
    // An HMODULE is the module's base address, so the difference is the offset within it. For
    // example, a fault at base+0x45678 in x.dll prints "x.dll+0x45678".
    return Narrow(name != nullptr ? name + 1 : path) + "+" +
           Hex(static_cast<std::uint64_t>(static_cast<const char*>(address) - reinterpret_cast<const char*>(module)));
}

// This is the unhandled-exception filter installed for the run. It runs on the faulting thread,
// prints the code, the module and offset, and the input, and saves the input before the process
// goes down.
LONG WINAPI OnCrash(EXCEPTION_POINTERS* exception)
{
    std::printf("fuzz.%s: CRASH, exception 0x%08lX in %s, at %s; input %s\n", g_current.format,
                static_cast<unsigned long>(exception->ExceptionRecord->ExceptionCode),
                CodeLocation(exception->ExceptionRecord->ExceptionAddress).c_str(), DescribeCurrentInput().c_str(),
                SaveCurrentInput().c_str());
    // The process ends right after the filter returns, so stdout must be flushed here or the
    // report can be lost.
    std::fflush(stdout);
    // Returning EXECUTE_HANDLER from an unhandled-exception filter normally ends the process
    // instead of handing the fault on to the platform's default handling.
    return EXCEPTION_EXECUTE_HANDLER;
}

// Ends the process when one input runs too long, saying which.
class Watchdog {
public:
    // A manual-reset event, created unsignalled, tells the thread to stop. Without the event no
    // thread is started, and the run goes on without hang detection.
    Watchdog() : m_stop(CreateEventW(nullptr, TRUE, FALSE, nullptr)), m_thread(nullptr)
    {
        if (m_stop != nullptr)
            m_thread = CreateThread(nullptr, 0, &Watchdog::Watch, this, 0, nullptr);
    }
    // The destructor signals and then joins. This way the watch thread never outlives the run that
    // fills g_current.
    ~Watchdog()
    {
        if (m_thread != nullptr) {
            SetEvent(m_stop);
            WaitForSingleObject(m_thread, INFINITE);
            CloseHandle(m_thread);
        }
        if (m_stop != nullptr)
            CloseHandle(m_stop);
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    // Wakes once a second. A hang is therefore reported between 120 and about 121 seconds after
    // the input began.
    static DWORD WINAPI Watch(void* self)
    {
        Watchdog* watchdog = static_cast<Watchdog*>(self);
        // The wait returns WAIT_OBJECT_0 once the destructor sets the event. Any result other than
        // a timeout also ends the loop.
        while (WaitForSingleObject(watchdog->m_stop, 1000) == WAIT_TIMEOUT) {
            // Started is written before running becomes 1, so a running input seen here always has
            // its own start time.
            if (g_current.running != 0 && GetTickCount() - g_current.started > kHangMilliseconds) {
                std::printf("fuzz.%s: HANG, more than %lu s at %s; input %s\n", g_current.format,
                            static_cast<unsigned long>(kHangMilliseconds / 1000), DescribeCurrentInput().c_str(),
                            SaveCurrentInput().c_str());
                std::fflush(stdout);
                // Exit code 3, with no destructors or test teardown. The flushed line above and
                // the saved input are all that is left of the run.
                TerminateProcess(GetCurrentProcess(), 3);
            }
        }
        return 0;
    }
    HANDLE m_stop;
    HANDLE m_thread;
};

// ---- Formats ------------------------------------------------------------------------

struct Outcome {
    bool accepted = false; // the input got past the parser
    // Empty unless the format's own check found something. FuzzRun::Feed consults it only after
    // the guards report nothing.
    std::string fault;
};

// Each format reads its corpus, makes mutated inputs and feeds one input to a driver operation.
// Its name also picks its corpus subfolder and prefixes findings files, and its default seed is
// used unless FUZZ_SEED is set.
class Format {
public:
    // The name is held as a pointer, not copied, so it must outlive the format. Every subclass
    // passes a string literal.
    Format(const char* name, std::uint64_t seed) : m_name(name), m_seed(seed) {}
    virtual ~Format() {}
    Format(const Format&) = delete;
    Format& operator=(const Format&) = delete;

    const char* Name() const { return m_name; }
    std::uint64_t DefaultSeed() const { return m_seed; }
    // The driver fields this format's operation may change. RunInApartment hands these to
    // GuardedDriver::Allow.
    const Writes& Allowed() const { return m_writes; }

    // Reads the corpus from data (SETUP_TEST_DATA\fuzz\) and sets up the scratch
    // folder; empty, or why the run cannot go on.
    virtual std::string Prepare(const std::wstring& data, const std::wstring& scratch) = 0;
    // Samples and Sample give the corpus as bytes, fed unchanged before any mutation. Make builds
    // one mutated input from the Random it is given and records what it did in notes.
    virtual size_t Samples() const = 0;
    virtual std::string Sample(size_t index) const = 0;
    virtual std::string Make(Random& random, Notes& notes) const = 0;
    // The fields the operation reads, chosen for one input.
    virtual std::vector<Setting> Reads(Random&) const { return m_reads; }
    // Writes or passes the input to one driver operation and judges the result. It reports a
    // harness problem or a format-specific check as a fault.
    virtual Outcome Feed(SetupDriver& driver, const std::string& input) = 0;

protected:
    // Filled in each subclass constructor, before Prepare.
    Writes m_writes;
    // Pairs of driver field and value that GuardedDriver::Arm sets before every input. Subclasses
    // fill them in Prepare, since they name scratch folders.
    std::vector<Setting> m_reads;

private:
    const char* m_name;
    std::uint64_t m_seed;
};

// A format held in text files: XML or INI, in UTF-8, UTF-16 or Latin-1.
class TextFileFormat : public Format {
public:
    using Format::Format;

    size_t Samples() const override { return m_samples.size(); }
    std::string Sample(size_t index) const override
    {
        // Every corpus file was read as UTF-8. The encoding taken from its name only decides how
        // the text is written out when fed, so a ".utf16." sample reaches the driver as UTF-16.
        return Encode(m_samples[index].text, m_samples[index].encoding);
    }
    std::string Make(Random& random, Notes& notes) const override
    {
        // Prepare refuses an empty corpus, so Below is never asked for a pick among zero samples.
        const TextSample& sample = m_samples[random.Below(m_samples.size())];
        notes.Add(sample.name);
        std::wstring text = MutateText(sample.text, m_dictionary, random, notes);
        // For XML formats the text passes through CapXmlVersion after mutation, before it is
        // encoded.
        if (m_dictionary.xml)
            CapXmlVersion(text);
        static const Encoding kAll[] = {Encoding::Utf8, Encoding::Utf8Bom, Encoding::Utf16, Encoding::Latin1};
        // One input in six is re-encoded in one of the four encodings, which may be the sample's
        // own. The rest keep the encoding the corpus file named.
        const Encoding encoding = random.OneIn(6) ? random.Pick(kAll) : sample.encoding;
        notes.Add(EncodingName(encoding));
        std::string bytes = Encode(text, encoding);
        // Byte damage comes after encoding, so it can break the encoding's own byte patterns. For
        // XML formats, damaged bytes for which HasLongXmlVersion holds are dropped, and the
        // undamaged bytes are fed instead.
        if (random.OneIn(6)) {
            std::string damaged = MutateBytes(bytes, random, notes);
            if (!m_dictionary.xml || !HasLongXmlVersion(damaged))
                bytes.swap(damaged);
        }
        return bytes;
    }

protected:
    // Every file of the format's corpus folder; ".utf16." or ".latin1." in a name
    // says how the file is written, UTF-8 otherwise.
    std::string LoadSamples(const std::wstring& data)
    {
        // For example, data "…\fuzz\" and the name "catalogue" give "…\fuzz\catalogue\". The name
        // is widened char by char, which holds for ASCII names.
        const std::wstring folder = data + std::wstring(Name(), Name() + strlen(Name())) + L"\\";
        for (const std::wstring& name : FilesIn(folder)) {
            TextSample sample;
            sample.name = Narrow(name);
            sample.text = DecodeUtf8(ReadBytes(folder + name));
            // ".utf16." is tested first, so a name holding both markers is fed as UTF-16.
            sample.encoding = name.find(L".utf16.") != std::wstring::npos    ? Encoding::Utf16
                              : name.find(L".latin1.") != std::wstring::npos ? Encoding::Latin1
                                                                             : Encoding::Utf8;
            m_samples.push_back(sample);
        }
        // An empty result means the corpus loaded. Otherwise the text names the folder that held
        // no files.
        return m_samples.empty() ? "no corpus in " + Narrow(folder) : std::string();
    }

    // One corpus file: its name for the notes, its decoded text, and the encoding it is fed in.
    struct TextSample {
        std::string name;
        std::wstring text;
        Encoding encoding = Encoding::Utf8;
    };
    std::vector<TextSample> m_samples;
    // Filled by each subclass's Prepare and handed to MutateText. Its xml member also switches on
    // the XML-version handling in Make.
    Dictionary m_dictionary;
};

// Lengths around the 1024-unit buffers: alone, and joined to each folder given.
std::vector<size_t> EdgeLengths(const std::vector<std::wstring>& folders)
{
    // Fixed lengths sit on both sides of MAX_PATH (260) and of a 1024-unit buffer. Each folder
    // then adds the lengths at which a name joined to it just fits, just fits, or overruns
    // kTextSize with its terminator.
    std::vector<size_t> lengths = {1, 259, 260, 261, 1022, 1023, 1024, 1025};
    for (const std::wstring& folder : folders) {
        for (size_t reserve : {static_cast<size_t>(0), static_cast<size_t>(5)}) { // 5: the ".new~" of a replacement beside the file
            // For example, with 1024-unit buffers and a 40-unit folder, fits is 983 with no
            // reserve and 978 when room is left for ".new~". The lengths 982, 983, 984, 977, 978
            // and 979 are then added.
            const size_t fits = kTextSize - 1 - folder.size() - reserve;
            lengths.push_back(fits - 1);
            lengths.push_back(fits);
            lengths.push_back(fits + 1);
        }
    }
    return lengths;
}

std::vector<std::wstring> CommonXmlValues()
{
    // Values the mutator may place in attributes and text. They cover empty and blank text,
    // escapes and character references, format specifiers, quotes, path prefixes, a device name, a
    // colon, and lone UTF-16 surrogate units that no well-formed text holds.
    return {L"",
            L" ",
            L"&amp;",
            L"&lt;&gt;",
            L"&quot;&apos;",
            L"&#x4E2D;&#xE5;",
            L"&#x10FFFF;",
            L"&#xD800;",
            L"&#0;",
            L"&#x1;",
            L"&undefined;",
            L"%s%s%s%n%ls",
            L"' or '1'='1",
            L"]",
            L"*",
            L"\\\\?\\C:\\x",
            L"CON",
            L"a:b",
            std::wstring(1, static_cast<wchar_t>(0xD800)),
            std::wstring(1, static_cast<wchar_t>(0xDC00)) + L"x"};
}

class CatalogueFormat : public TextFileFormat {
public:
    // The allowed writes are the six product-information texts plus the catalogue flag of Writes.
    // Any other driver field changed by the load, read and copy is a fault for the guards.
    CatalogueFormat() : TextFileFormat("catalogue", 0xCA7A1067E5EED001ull)
    {
        m_writes.texts = {&SetupDriver::m_szProductCode,    &SetupDriver::m_szExeName,
                          &SetupDriver::m_szProductName,    &SetupDriver::m_szBrand,
                          &SetupDriver::m_szProductVersion, &SetupDriver::m_szNextPatchProductVersion};
        m_writes.catalogue = true;
    }

    std::string Prepare(const std::wstring& data, const std::wstring& scratch) override
    {
        const std::string problem = LoadSamples(data);
        if (!problem.empty())
            return problem;
        // The scratch folder mirrors a medium, an install folder and a common data folder. The
        // catalogue is written into the medium at the path the driver is told to load.
        const std::wstring medium = scratch + L"medium\\";
        const std::wstring install = scratch + L"install\\";
        const std::wstring common = scratch + L"common\\";
        m_catalogue = medium + L"Markets\\Markets.xml";
        // What the corpus's entries name, so that copies happen; the market file is a
        // real one, so that versions are compared.
        for (const wchar_t* folder : {L"Markets\\Common\\", L"Markets\\DK\\", L"Markets\\SE\\"})
            testsupport::CreateFolders(medium + folder);
        testsupport::CreateFolders(install + L"Markets\\DK\\");
        testsupport::CreateFolders(install + L"Db\\");
        testsupport::CreateFolders(common + L"Valdane\\");
        WriteBytes(medium + L"Markets\\Common\\Audiograms.dat", "audiograms");
        WriteBytes(medium + L"Markets\\Common\\Readme.txt", "readme");
        WriteBytes(medium + L"Markets\\DK\\Data.dat", "dk data");
        WriteBytes(medium + L"Markets\\SE\\Data.dat", "se data");
        WriteBytes(medium + L"Db.sdf", "database");
        // The catalogue copies a real market file, taken from the marketfile corpus. An empty read
        // means that corpus was never generated at build time.
        const std::string market = ReadBytes(data + L"marketfile\\version.mkt");
        if (market.empty())
            return "the market file corpus was not made (openssl missing?)";
        WriteBytes(medium + L"Markets\\DK\\Hearing.mkt", market);

        // Every catalogue input runs against the same folders and catalogue path. Only the country
        // varies, added per input by Reads.
        m_reads = {{&SetupDriver::m_szSrcDir, medium},
                   {&SetupDriver::m_szInstallLocation, install},
                   {&SetupDriver::m_szCommonAppData, common},
                   {&SetupDriver::m_szOstrivelDbPath, install + L"Db\\Config.sdf"},
                   {&SetupDriver::m_szMarketsXml, m_catalogue}};

        m_dictionary.xml = true;
        m_dictionary.names = {L"name",  L"destpath",       L"dest",          L"ID",
                              L"Name",  L"ProductCode",    L"ExeName",       L"ProductName",
                              L"Brand", L"ProductVersion", L"NextPatchProductVersion"};
        m_dictionary.values = CommonXmlValues();
        // Destination keywords in both cases, relative and absolute path forms, names that exist
        // in the scratch medium, and names that do not.
        for (const wchar_t* value :
             {L"DK", L"dk", L"SE", L"UK", L"COMMONAPPDATAFOLDER", L"OSTRIVELDBDIR", L"INSTALLLOCATION",
              L"commonappdatafolder", L".", L"..", L"..\\..", L"\\", L"C:\\", L"C:", L"Common\\Audiograms.dat",
              L"Common\\Readme.txt", L"DK\\Hearing.mkt", L"DK\\Data.dat", L"Db.sdf", L"DK\\Hearing.MKT", L"x.mkt",
              L".mkt", L"a.mkt\\", L"Markets\\NO\\Hearing.mkt", L"Markets\\A\\B\\C.mkt", L"Markets\\DK\\",
              L"Valdane\\Audiograms.dat", L"Markets\\DK\\Hearing.mkt"})
            m_dictionary.values.push_back(value);
        m_dictionary.tokens = {L"<", L">", L"/>", L"\"", L"'", L"&", L"\\", L"<Files>", L"</Files>", L"<Market ID=\"DK\">",
                               L"</Market>", L"<files>", L"</files>", L"<![CDATA[", L"]]>", L"<!--", L"-->"};
        m_dictionary.fragments = {
            L"<File name=\"Common\\Audiograms.dat\" destpath=\"COMMONAPPDATAFOLDER\" dest=\"Valdane\\Extra.dat\"/>",
            L"<Files><File name=\"Db.sdf\" destpath=\"OSTRIVELDBDIR\" dest=\"\"/></Files>",
            L"<Markets><Market ID=\"DK\"><files><file name=\"DK\\Data.dat\" destpath=\"INSTALLLOCATION\" "
            L"dest=\"Markets\\NO\\Data.dat\"/></files></Market></Markets>",
            L"<file name=\"DK\\Hearing.mkt\" destpath=\"\" dest=\"Markets\\DK\\Hearing.mkt\"/>",
            L"<file name=\"DK\\Data.dat\"/>",
            L"<x:File xmlns:x=\"urn:x\" name=\"Common\\Readme.txt\" destpath=\"\" dest=\"ns.txt\"/>",
            L"<!-- comment -->",
            L"<?pi data?>",
            L"<![CDATA[<File name=\"a\" destpath=\"\" dest=\"b\"/>]]>",
            L"&#x4E2D;text",
        };
        // Lengths are computed for the three folders that catalogue file names get joined to, so a
        // name can land right at the buffer's edge after joining.
        m_dictionary.lengths = EdgeLengths({install, common, medium + L"Markets\\"});
        return std::string();
    }

    // Three inputs in four use "DK". Of the rest, one in eight fills the whole country buffer,
    // which is 1 in 32 of all inputs. The others take one of seven odd countries, including empty
    // and quote-bearing ones.
    std::vector<Setting> Reads(Random& random) const override
    {
        std::vector<Setting> reads = m_reads;
        static const wchar_t* const kCountries[] = {L"SE", L"", L"a'b", L"D\"K", L"dk", L"*", L"]"};
        std::wstring country = L"DK";
        if (random.OneIn(4))
            country = random.OneIn(8) ? std::wstring(kTextSize - 1, L'D') : random.Pick(kCountries);
        reads.push_back({&SetupDriver::m_szCountry, country});
        return reads;
    }

    Outcome Feed(SetupDriver& driver, const std::string& input) override
    {
        Outcome outcome;
        // The input replaces the catalogue file before each load, so no state is carried through
        // the file from the previous input.
        if (!WriteBytes(m_catalogue, input)) {
            outcome.fault = "the harness could not write the catalogue";
            return outcome;
        }
        // A catalogue the driver refuses is not a fault. It is simply not accepted, and the later
        // operations are not run on it.
        if (!driver.LoadMarketsXml())
            return outcome;
        outcome.accepted = true;
        // The catalogue's own document: what the operations below take from it they give back.
        IUnknown* document = driver.m_pMarketsDoc.Get();
        // The count is taken after the load, so only references taken and not given back by the
        // three operations below are counted.
        const ULONG before = document != nullptr ? DocumentWatch::References(document) : 0;
        driver.ReadProductInformation();
        driver.CopyCommonFiles();
        driver.CopyCurrentMarketFiles();
        const ULONG after = driver.m_pMarketsDoc.Get() != nullptr ? DocumentWatch::References(driver.m_pMarketsDoc.Get()) : 0;
        // The pointer is compared as well as the count. An operation that swapped in another
        // document is a fault even when the counts happen to match.
        if (driver.m_pMarketsDoc.Get() != document || after != before)
            outcome.fault = "the catalogue document's reference count went from " + std::to_string(before) + " to " +
                            std::to_string(after);
        return outcome;
    }

private:
    std::wstring m_catalogue;
};

// Market.Pref: the market is the first two characters of the root's ID.
class PreferenceFormat : public TextFileFormat {
public:
    PreferenceFormat() : TextFileFormat("preference", 0x9EEF0A17E5EED002ull)
    {
        // Only the country may be written. The preference has no reads, so the driver starts from
        // whatever Arm leaves.
        m_writes.texts = {&SetupDriver::m_szCountry};
    }

    std::string Prepare(const std::wstring& data, const std::wstring& scratch) override
    {
        // The preference sits in the scratch root and is passed to the driver as an explicit path.
        m_path = scratch + L"Market.Pref";
        m_dictionary.xml = true;
        m_dictionary.names = {L"ID", L"Id", L"id", L"Name"};
        m_dictionary.values = CommonXmlValues();
        for (const wchar_t* value : {L"DK01", L"UK", L"UK01", L"uk01", L"GB", L"D", L"\u00C5l", L"'"})
            m_dictionary.values.push_back(value);
        // These surround the two-unit cut. In pairFirst a surrogate pair fills the first two
        // units, and in halfSecond the cut falls between the two units of a pair.
        const wchar_t pairFirst[] = {0xD83D, 0xDE00, L'K', 0};
        const wchar_t halfSecond[] = {L'D', 0xD83D, 0xDE00, 0};
        m_dictionary.values.push_back(pairFirst);
        m_dictionary.values.push_back(halfSecond);
        m_dictionary.tokens = {L"<", L">", L"/>", L"\"", L"'", L"&", L"ID=\"UK\""};
        m_dictionary.fragments = {L"<MarketPreference ID=\"SE01\"/>", L"<Market ID=\"NO\"/>", L"<!-- c -->",
                                  L"<?pi x?>", L"<![CDATA[ID=\"DK\"]]>"};
        m_dictionary.lengths = EdgeLengths({});
        // The dictionary is set up first, and the corpus problem, if any, is what Prepare returns.
        return LoadSamples(data);
    }

    Outcome Feed(SetupDriver& driver, const std::string& input) override
    {
        Outcome outcome;
        if (!WriteBytes(m_path, input)) {
            outcome.fault = "the harness could not write the preference";
            return outcome;
        }
        driver.ReadMarketPreference(m_path.c_str());
        // The search is bounded by kTextSize, so a country with no terminator counts as kTextSize
        // long rather than being read past the end of its buffer.
        const wchar_t* end = wmemchr(driver.m_szCountry, L'\0', kTextSize);
        const size_t length = end != nullptr ? static_cast<size_t>(end - driver.m_szCountry) : kTextSize;
        // A non-empty country means the preference got through. More than two units breaks the
        // rule this format checks.
        outcome.accepted = length != 0;
        if (length > 2)
            outcome.fault = "the market has " + std::to_string(length) + " characters, more than two";
        return outcome;
    }

private:
    std::wstring m_path;
};

// The component configuration: the database is the value of the setting AttachDBFilename.
class ComponentFormat : public TextFileFormat {
public:
    ComponentFormat() : TextFileFormat("component", 0xC0C0F16E5EED0003ull)
    {
        // Only the database path may be written by the configuration read.
        m_writes.texts = {&SetupDriver::m_szOstrivelDbPath};
    }

    std::string Prepare(const std::wstring& data, const std::wstring& scratch) override
    {
        m_path = scratch + L"Valdane.Ostrivel.Configuration.dll.config";
        m_dictionary.xml = true;
        m_dictionary.names = {L"name", L"serializeAs", L"Name", L"value"};
        m_dictionary.values = CommonXmlValues();
        for (const wchar_t* value : {L"AttachDBFilename", L"attachdbfilename", L"String", L"C:\\Data\\Config.sdf"})
            m_dictionary.values.push_back(value);
        m_dictionary.tokens = {L"<", L">", L"/>", L"\"", L"'", L"&", L"<value>", L"</value>", L"<value/>"};
        m_dictionary.fragments = {
            L"<setting name=\"AttachDBFilename\" serializeAs=\"String\"><value>C:\\X.sdf</value></setting>",
            L"<value>D:\\Y.sdf</value>",
            L"<value/>",
            L"<value><![CDATA[C:\\Z.sdf]]></value>",
            L"<value>&#x4E2D;&#xD800;</value>",
            L"<value><value>nested</value></value>",
            L"<!-- c -->",
        };
        m_dictionary.lengths = EdgeLengths({});
        return LoadSamples(data);
    }

    Outcome Feed(SetupDriver& driver, const std::string& input) override
    {
        Outcome outcome;
        if (!WriteBytes(m_path, input)) {
            outcome.fault = "the harness could not write the configuration";
            return outcome;
        }
        driver.ReadDatabaseSetting(m_path.c_str());
        // A non-empty database path after the read is what counts as the configuration getting
        // through.
        outcome.accepted = driver.m_szOstrivelDbPath[0] != L'\0';
        return outcome;
    }

private:
    std::wstring m_path;
};

// The product configuration, marked by a web update.
class ProductConfigFormat : public TextFileFormat {
public:
    // No allowed writes are listed in the constructor. The update may rewrite the file on disk,
    // but it may not change driver fields.
    ProductConfigFormat() : TextFileFormat("productconfig", 0x9C0F16E5EED0004ull) {}

    std::string Prepare(const std::wstring& data, const std::wstring& scratch) override
    {
        const std::wstring install = scratch + L"install\\";
        testsupport::CreateFolders(install);
        m_path = install + L"Valdane.Zeph.Config.dll.config";
        // The configuration lives in the install folder, which is the only driver field set before
        // each input.
        m_reads = {{&SetupDriver::m_szInstallLocation, install}};
        m_dictionary.xml = true;
        m_dictionary.names = {L"key", L"value", L"Key", L"Value"};
        m_dictionary.values = CommonXmlValues();
        for (const wchar_t* value : {L"ReadyToInstall", L"ProductVersion", L"readytoinstall", L"true", L"3.9"})
            m_dictionary.values.push_back(value);
        m_dictionary.tokens = {L"<", L">", L"/>", L"\"", L"'", L"&", L"<appSettings>", L"</appSettings>"};
        m_dictionary.fragments = {L"<add key=\"ReadyToInstall\" value=\"true\"/>",
                                  L"<add key=\"ProductVersion\"/>",
                                  L"<appSettings><add key=\"ProductVersion\" value=\"1\"/></appSettings>",
                                  L"<add key=\"ReadyToInstall\"><add key=\"ProductVersion\" value=\"0\"/></add>",
                                  L"<!-- c -->",
                                  L"<?pi x?>"};
        m_dictionary.lengths = EdgeLengths({install});
        return LoadSamples(data);
    }

    // Half of all inputs use "3.10". The other half pick among six versions, so "3.10" comes up 7
    // times in 12. The rest are empty, fill the buffer, end in an unpaired surrogate, hold XML
    // special characters, or run 600 units of one non-ASCII character.
    std::vector<Setting> Reads(Random& random) const override
    {
        std::vector<Setting> reads = m_reads;
        const wchar_t unpaired[] = {L'3', L'.', 0xD800, 0};
        const std::wstring versions[] = {L"3.10", L"", std::wstring(kTextSize - 1, L'9'), unpaired,
                                         L"&<>\"'", std::wstring(600, static_cast<wchar_t>(0x4E2D))};
        reads.push_back({&SetupDriver::m_szNextPatchProductVersion, random.OneIn(2) ? versions[0] : random.Pick(versions)});
        // One input in eight makes the file read-only. The member is mutable because Reads is
        // const, and it is set here and used in the Feed that follows for the same input.
        m_readOnly = random.OneIn(8);
        return reads;
    }

    Outcome Feed(SetupDriver& driver, const std::string& input) override
    {
        Outcome outcome;
        if (!WriteBytes(m_path, input)) {
            outcome.fault = "the harness could not write the configuration";
            return outcome;
        }
        if (m_readOnly)
            SetFileAttributesW(m_path.c_str(), FILE_ATTRIBUTE_READONLY);
        driver.UpdateProductVersionInConfig();
        // Saved or not, the installed file is there and nothing is left beside it.
        if (!IsFile(m_path))
            outcome.fault = "the product configuration is gone";
        else if (IsFile(m_path + L".new~"))
            outcome.fault = "a replacement was left beside the product configuration";
        else
            outcome.accepted = ReadBytes(m_path) != input;
        return outcome;
    }

private:
    std::wstring m_path;
    mutable bool m_readOnly = false;
};

class SetupIniFormat : public TextFileFormat {
public:
    SetupIniFormat() : TextFileFormat("setupini", 0x5E7B1A1E5EED0005ull) {}

    std::string Prepare(const std::wstring& data, const std::wstring& scratch) override
    {
        const std::wstring medium = scratch + L"medium\\";
        testsupport::CreateFolders(medium);
        m_path = medium + L"Setup.ini";
        // Setup.ini is read from the medium folder, the only driver field set before each input.
        // This format has only tokens, and xml stays false, so no XML-version handling applies.
        m_reads = {{&SetupDriver::m_szSrcDir, medium}};
        m_dictionary.tokens = {L"[Startup]", L"[startup]", L"\r\n", L"\n", L"\r", L"PackageCode=", L"packagecode=",
                               L"PackageCode", L"=", L";", L"[", L"]", L" ", L"\t", L"\"",
                               L"\r\n[Startup]\r\nPackageCode={1D3C5B7A-0000-4000-8000-000000000000}\r\n",
                               L"{1D3C5B7A-0000-4000-8000-000000000000}"};
        return LoadSamples(data);
    }

    Outcome Feed(SetupDriver& driver, const std::string& input) override
    {
        Outcome outcome;
        if (!WriteBytes(m_path, input)) {
            outcome.fault = "the harness could not write Setup.ini";
            return outcome;
        }
        // GuardedText gives the driver a buffer to write the package code into. Check, called
        // after the driver, reports any fault it finds there.
        GuardedText code;
        code.Arm();
        driver.ReadSetupIniPackageCode(code.text);
        outcome.fault = code.Check();
        // A result of exactly one space counts as not accepted, as does any guard fault.
        outcome.accepted = outcome.fault.empty() && wcscmp(code.text, L" ") != 0;
        return outcome;
    }

private:
    std::wstring m_path;
};

// Command lines, held as UTF-16 units (little-endian bytes) so that any unit can stand in them.
class CommandLineFormat : public Format {
public:
    CommandLineFormat() : Format("commandline", 0xC0DE11E5EED0006ull)
    {
        // The arguments text and seven flags may be written. Feed resets every flag before each
        // parse, so guards compare each input against the same start.
        m_writes.texts = {&SetupDriver::m_szArgs};
        m_writes.flags = {&SetupDriver::m_bHasArgs,  &SetupDriver::m_bUninstall, &SetupDriver::m_bSilent,
                          &SetupDriver::m_bWebUpdate, &SetupDriver::m_bFinalReport,  &SetupDriver::m_bInstallPrereqs,
                          &SetupDriver::m_bWhiteList};
        m_dictionary.tokens = {L" /s",      L" /S",  L" /x",        L" /X",        L" /q",  L" /Q",
                               L" /v/qn",   L" /V/QN", L" /webupdate", L" /f",    L" /noPrereqs",
                               L" /whitelist", L"\"", L"\\",       L"\\\"",       L"\\\\\"", L" ",
                               L"\t",       L"\"\"", L" /v\"COUNTRY=DK\""};
    }

    std::string Prepare(const std::wstring& data, const std::wstring&) override
    {
        // lines.txt holds one command line per line, in UTF-8. For example "a\r\n\r\nb" gives the
        // lines "a" and "b", because the trailing '\r' is dropped and empty lines are skipped.
        const std::string lines = ReadBytes(data + L"commandline\\lines.txt");
        size_t at = 0;
        while (at < lines.size()) {
            size_t end = lines.find('\n', at);
            if (end == std::string::npos)
                end = lines.size();
            std::string line = lines.substr(at, end - at);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!line.empty())
                m_lines.push_back(DecodeUtf8(line));
            at = end + 1;
        }
        return m_lines.empty() ? "no command lines in the corpus" : std::string();
    }

    size_t Samples() const override { return m_lines.size(); }
    // Samples are fed as UTF-16 units in little-endian byte pairs. Mutation happens on the text
    // before Units, so every input has an even length.
    std::string Sample(size_t index) const override { return Units(m_lines[index]); }
    std::string Make(Random& random, Notes& notes) const override
    {
        const size_t line = random.Below(m_lines.size());
        // The note counts lines from 1, as an editor would show them.
        notes.Add("line " + std::to_string(line + 1));
        return Units(MutateText(m_lines[line], m_dictionary, random, notes));
    }

    Outcome Feed(SetupDriver& driver, const std::string& input) override
    {
        // Pairs of bytes go back into units, low byte first. For example, 0x41 0x00 becomes L'A',
        // and a single odd last byte would be ignored by the division.
        std::wstring line(input.size() / 2, L'\0');
        for (size_t i = 0; i < line.size(); ++i)
            line[i] = static_cast<wchar_t>(static_cast<unsigned char>(input[2 * i]) |
                                           (static_cast<unsigned char>(input[2 * i + 1]) << 8));
        // Flags are reset to their starting values before each parse, so no switch from the
        // previous input carries over. m_bInstallPrereqs is the one flag that starts true.
        driver.m_bHasArgs = driver.m_bUninstall = driver.m_bSilent = false;
        driver.m_bWebUpdate = driver.m_bFinalReport = driver.m_bWhiteList = false;
        driver.m_bInstallPrereqs = true;
        driver.ParseCommandLineText(line.c_str());
        Outcome outcome;
        // A parse that set m_bHasArgs counts as accepted.
        outcome.accepted = driver.m_bHasArgs;
        return outcome;
    }

private:
    static std::string Units(const std::wstring& text)
    {
        std::string bytes;
        for (wchar_t c : text) {
            bytes.push_back(static_cast<char>(c & 0xFF));
            bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
        }
        return bytes;
    }
    std::vector<std::wstring> m_lines;
    Dictionary m_dictionary;
};

// Encrypted market files, made with openssl at build time, damaged as ciphertext.
class MarketFileFormat : public Format {
public:
    MarketFileFormat() : Format("marketfile", 0x3A7CE7F1E5EED007ull) {}

    std::string Prepare(const std::wstring& data, const std::wstring& scratch) override
    {
        const std::wstring folder = data + L"marketfile\\";
        for (const std::wstring& name : FilesIn(folder)) {
            // Only names longer than four units ending in ".mkt", compared case-sensitively, are
            // corpus files. "x.MKT" or a file named just ".mkt" is left out. m_names and m_files
            // stay parallel.
            if (name.size() > 4 && name.compare(name.size() - 4, 4, L".mkt") == 0) {
                m_names.push_back(Narrow(name));
                m_files.push_back(ReadBytes(folder + name));
            }
        }
        // Each input is written to the same path in scratch, and that path is passed to
        // GetMarketVersion.
        m_path = scratch + L"Hearing.mkt";
        return m_files.empty() ? "the market file corpus was not made (openssl missing?)" : std::string();
    }

    size_t Samples() const override { return m_files.size(); }
    std::string Sample(size_t index) const override { return m_files[index]; }
    std::string Make(Random& random, Notes& notes) const override
    {
        const size_t file = random.Below(m_files.size());
        notes.Add(m_names[file]);
        // MutateCipher receives the whole corpus as well as the chosen file.
        return MutateCipher(m_files[file], m_files, random, notes);
    }

    Outcome Feed(SetupDriver& driver, const std::string& input) override
    {
        Outcome outcome;
        if (!WriteBytes(m_path, input)) {
            outcome.fault = "the harness could not write the market file";
            return outcome;
        }
        const MarketVersionText version = driver.GetMarketVersion(m_path.c_str());
        // The library is loaded for one query only.
        if (GetModuleHandleW(L"VerBridge.dll") != nullptr) {
            outcome.fault = "VerBridge.dll is still loaded after the query";
            return outcome;
        }
        // The version text must end within its buffer. Without a terminator the length below would
        // be meaningless, so this check returns early.
        const wchar_t* end = wmemchr(version.text, L'\0', kTextSize);
        if (end == nullptr) {
            outcome.fault = "the version text is not terminated within its 1024 units";
            return outcome;
        }
        const size_t length = static_cast<size_t>(end - version.text);
        const size_t stops = static_cast<size_t>(std::count(version.text, end, L'.'));
        outcome.accepted = length != 0;
        // Major.Minor.DataVersion, unless the text was cut at the buffer's end.
        if (length != 0 && stops < 2 && length < kTextSize - 1)
            outcome.fault = "not a version text: " + Narrow(std::wstring(version.text, length));
        return outcome;
    }

private:
    std::vector<std::string> m_names;
    std::vector<std::string> m_files;
    std::wstring m_path;
};

// Setup.exe's logs as MediaTool explain reads them: real logs of runs (one a fallback log of three),
// damaged as text and as bytes. Whatever the input, explain says it is no log or prints a whole
// JSON document of runs in the vocabulary it promises.
class LogFormat : public TextFileFormat {
public:
    LogFormat() : TextFileFormat("log", 0x10670E11A1E5EED8ull) {}

    std::string Prepare(const std::wstring& data, const std::wstring& scratch) override
    {
        // The log and explain's JSON output both live in scratch, and each is overwritten for
        // every input.
        m_log = scratch + L"PatchInstaller.Log";
        m_output = scratch + L"explained.json";
        m_explainer.reset(new Explainer);
        // The Explainer loads its string table from the test executable's own resources. Without
        // that table no log can be explained, so the run cannot go on.
        if (!m_explainer->Load(GetModuleHandleW(nullptr)))
            return "the string table is not in the test program";
        // Tokens include line ends (including a lone '\r' and "\r\r\n"), a NUL unit, time stamps
        // that are valid, at the edge or out of range, lines of the kinds a run writes, and format
        // specifiers.
        m_dictionary.tokens = {L"\r\n",
                               L"\r\r\n",
                               L"\n",
                               L"\r",
                               std::wstring(1, L'\0'),
                               L"3/2 9:5:3  ",
                               L"12/31 23:59:59  ",
                               L"13/32 24:60:60  ",
                               L"1/1 0:0:0 ",
                               L"m_szSrcDir: C:\\M\\",
                               L"Information : Patch Folder Exists",
                               L"Product Information:\r\n\tProductCode: {X}\r\n\tExeName: C.exe",
                               L"Invoking Patch Install",
                               L"Copying Src File a to Destination b",
                               L"Access is denied.\r\n",
                               L"MsiExec.Exe /update \"p.msp\" PATCHSOURCE=\"P\" COUNTRY=\"DK\" /qn",
                               L"Update installed successfully.",
                               L"%s%ls%d%%"};
        // Lengths sit around 2048 and 4096 units, with one far beyond them.
        m_dictionary.lengths = {1, 2046, 2047, 2048, 4094, 4095, 4096, 4097, 70000};
        return LoadSamples(data);
    }

    Outcome Feed(SetupDriver&, const std::string& input) override
    {
        Outcome outcome;
        if (!WriteBytes(m_log, input)) {
            outcome.fault = "the harness could not write the log";
            return outcome;
        }
        // The output file is truncated for each input by CREATE_ALWAYS. NUL takes explain's second
        // stream, so only the first is checked.
        HANDLE out = CreateFileW(m_output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
        HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                 nullptr);
        if (out == INVALID_HANDLE_VALUE || nul == INVALID_HANDLE_VALUE) {
            outcome.fault = "the harness could not open the output";
        } else {
            Output output(out, nul);
            outcome.accepted = ExplainLogFile(output, *m_explainer, m_log.c_str(), true);
        }
        // Both handles are closed whether or not the other one opened. The document is read back
        // only after they are closed, and only when explain accepted the log.
        for (HANDLE handle : {out, nul}) {
            if (handle != INVALID_HANDLE_VALUE)
                CloseHandle(handle);
        }
        if (outcome.accepted && outcome.fault.empty())
            outcome.fault = CheckDocument(ReadBytes(m_output));
        return outcome;
    }

private:
    // The document's promises: runs, each with its decision, steps and exit codes from the lists.
    static std::string CheckDocument(const std::string& text)
    {
        using testsupport::Json;
        // A document fails on the first breach. It may have no non-empty runs array, a run may
        // miss a member or have a decision not in the list, a step may miss its name or have an
        // outcome not in the list, or an exit code may not be a number from -7 to 1.
        static const std::vector<std::string> kDecisions = {
            "first-installation", "reinstallation", "update-with-patch", "update-without-patch", "uninstallation",
            "white-list",         "stopped-at-start", "unknown"};
        static const std::vector<std::string> kOutcomes = {"done", "failed", "skipped", "not-reached"};
        const auto among = [](const std::vector<std::string>& list, const std::string& value) {
            return std::find(list.begin(), list.end(), value) != list.end();
        };
        try {
            const Json::Value document = Json(text).Document();
            const Json::Value* runs = document.Member("runs");
            if (runs == nullptr || runs->items.empty())
                return "a document without runs";
            for (const Json::Value& run : runs->items) {
                const Json::Value* decision = run.Member("decision");
                const Json::Value* steps = run.Member("steps");
                const Json::Value* codes = run.Member("exit_codes");
                if (decision == nullptr || !among(kDecisions, decision->text) || steps == nullptr ||
                    codes == nullptr || run.Member("switches") == nullptr || run.Member("problems") == nullptr)
                    return "a run without its decision, steps, switches, problems or exit codes";
                for (const Json::Value& step : steps->items) {
                    if (step.Member("name") == nullptr || step.Member("outcome") == nullptr ||
                        !among(kOutcomes, step.Member("outcome")->text))
                        return "a step without a name or with an outcome '" +
                               (step.Member("outcome") != nullptr ? step.Member("outcome")->text : "") + "'";
                }
                for (const Json::Value& code : codes->items) {
                    // A fractional number within the range, such as 0.5, passes. The message
                    // prints the number as to_string gives it.
                    if (code.kind != Json::Value::Number || code.number < -7 || code.number > 1)
                        return "an exit code " + std::to_string(code.number) + " that Setup.exe has not";
                }
            }
        } catch (const std::exception& e) {
            // A parse failure reports the parser's reason and the first 400 bytes of output,
            // enough to see where the text stopped being JSON.
            return std::string("not a JSON document (") + e.what() + "): " + text.substr(0, 400);
        }
        return std::string();
    }

    std::wstring m_log;
    std::wstring m_output;
    std::unique_ptr<Explainer> m_explainer;
};

// ---- The run ------------------------------------------------------------------------

struct RunSettings {
    std::uint64_t seed = 0;
    // When single is set, iterations is not used for the main loop. Only the input numbered by
    // only runs.
    size_t iterations = kDefaultIterations;
    bool single = false;
    size_t only = 0;
};

// Each setting falls back to its default when its variable is absent or malformed. FUZZ_ONLY=0 is
// a valid choice that runs input #0 alone. FUZZ_ITERATIONS=0 runs no mutated input, so the
// accepted-count expectation fails.
RunSettings ReadRunSettings(std::uint64_t defaultSeed)
{
    RunSettings settings;
    settings.seed = defaultSeed;
    std::uint64_t value = 0;
    if (EnvNumber(L"FUZZ_SEED", value))
        settings.seed = value;
    if (EnvNumber(L"FUZZ_ITERATIONS", value))
        settings.iterations = static_cast<size_t>(value);
    if (EnvNumber(L"FUZZ_ONLY", value)) {
        settings.single = true;
        settings.only = static_cast<size_t>(value);
    }
    return settings;
}

// Feeds one input through the format under the guards, then combines the checks into one fault. It
// keeps references only, so the format, the driver and the watch must outlive it.
class FuzzRun {
public:
    FuzzRun(Format& format, GuardedDriver& guarded, DocumentWatch& documents)
        : m_format(format), m_guarded(guarded), m_documents(documents)
    {
    }

    // One input, given or made from the run's seed; empty, or the fault it showed.
    std::string Feed(const std::string& index, const std::string& input, Random& random, const Notes& notes,
                     bool& accepted)
    {
        // The reads are drawn from the same Random after Make used it. The same seed and index
        // therefore give the same input and the same field values.
        const std::vector<Setting> reads = m_format.Reads(random);
        // g_current is filled before the feed, so a crash or hang during it names and saves this
        // input.
        g_current.index = index;
        g_current.bytes = &input;
        g_current.notes = &notes;
        m_guarded.Arm(reads);
        // The start time is written before running becomes 1, so the watchdog never pairs a
        // running input with the previous input's start.
        g_current.started = GetTickCount();
        InterlockedExchange(&g_current.running, 1);
        const Outcome outcome = m_format.Feed(m_guarded.Driver(), input);
        // Running drops to 0 before the checks, so the time they take never counts towards a hang.
        InterlockedExchange(&g_current.running, 0);
        accepted = outcome.accepted;
        // Only the first fault is reported. Guards come first, then the format's own check, then
        // the document sweep. The sweep gets the driver's catalogue document as the one holder
        // allowed to keep a reference.
        std::string fault = m_guarded.Check();
        if (fault.empty())
            fault = outcome.fault;
        if (fault.empty())
            fault = m_documents.Sweep(m_guarded.Driver().m_pMarketsDoc.Get());
        return fault;
    }

private:
    Format& m_format;
    GuardedDriver& m_guarded;
    DocumentWatch& m_documents;
};

// For example, 12345 ms prints as "12.3 s".
std::string Seconds(DWORD milliseconds)
{
    char text[32] = {};
    std::snprintf(text, sizeof(text), "%.1f s", milliseconds / 1000.0);
    return text;
}

void RunInApartment(Format& format)
{
    // g_current gets the format and seed first, so any report during the run can name them.
    const RunSettings settings = ReadRunSettings(format.DefaultSeed());
    g_current.format = format.Name();
    g_current.seed = settings.seed;

    const std::wstring data = testsupport::TestDataDir();
    // ASSERT_* returns from this function on failure, so nothing below runs without test data or a
    // started DocumentWatch.
    ASSERT_FALSE(data.empty()) << "SETUP_TEST_DATA is not set";
    DocumentWatch documents;
    ASSERT_TRUE(documents.Start()) << "MSXML 3.0's DOMDocument class could not be watched";
    // The run's files in a folder of its own; the driver's log in another.
    const TempDir scratch(L"fuzz-" + testsupport::Widen(format.Name()) + L"-");
    const TempFolderScope log(L"fuzzlog");
    std::unique_ptr<GuardedDriver> guarded(new GuardedDriver);
    SetupDriver& driver = guarded->Driver();
    // The driver's log is opened before Prepare and before any input. Silent mode keeps every
    // driver failure out of message boxes that would stall the run.
    driver.OpenLog();
    driver.m_bSilent = true; // a failure goes to the log, never to a message box
    const std::string problem = format.Prepare(data + L"fuzz\\", scratch.Path());
    if (!problem.empty())
        SKIP_OR_FAIL_UNDER_CI(problem);
    // Allowed writes are taken after Prepare, once the format is fully set up.
    guarded->Allow(format.Allowed());

    QuietStdout quiet;
    Watchdog watchdog;
    // The crash filter and the watchdog only cover the inputs. A failure while preparing is not
    // reported as a fault of an input.
    LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = SetUnhandledExceptionFilter(&OnCrash);
    FuzzRun run(format, *guarded, documents);
    std::string fault;
    size_t accepted = 0;
    bool wasAccepted = false;

    // The corpus as it is: it warms up what the platform loads once, and a seed that
    // no longer gets through shows in the count.
    for (size_t s = 0; s < format.Samples() && fault.empty(); ++s) {
        // Corpus inputs draw their Random from the bitwise complement of their index. For example,
        // sample 0 uses 0xffffffffffffffff, which keeps their streams apart from mutated inputs
        // numbered 0 upwards.
        Random random = Random::ForInput(settings.seed, ~static_cast<std::uint64_t>(s));
        Notes notes;
        notes.Add("corpus as it is");
        const std::string input = format.Sample(s);
        fault = run.Feed("corpus " + std::to_string(s), input, random, notes, wasAccepted);
        accepted += wasAccepted ? 1 : 0;
    }
    // The corpus count is kept apart, because accepted is reset for the mutated inputs.
    const size_t corpusAccepted = accepted;

    if (testsupport::Environment(L"OANOCACHE").empty())
        std::printf("fuzz.%s: OANOCACHE is not set: freed strings kept in oleaut32's cache count as heap in use\n",
                    format.Name());
    // Handles, heap and documents are measured after the corpus has warmed up what the platform
    // loads once, so only drift across the mutated inputs counts.
    const size_t handlesBefore = testsupport::HandleCount();
    const size_t heapBefore = HeapBytesInUse();
    const size_t documentsBefore = documents.Created();
    const DWORD start = GetTickCount();
    // With FUZZ_ONLY=7, first is 7 and end is 8, so only input #7 runs, right after the corpus.
    const size_t first = settings.single ? settings.only : 0;
    const size_t end = settings.single ? settings.only + 1 : settings.iterations;
    size_t done = 0;
    accepted = 0;
    for (size_t i = first; i < end && fault.empty(); ++i) {
        // The log is reopened every 1000 inputs, skipping the first, so a long run's log does not
        // keep growing.
        if (done != 0 && done % 1000 == 0)
            driver.OpenLog(); // starts the log afresh: it only needs to take the lines
        // Each input depends only on the seed and its index, so FUZZ_ONLY can remake it without
        // running the inputs before it.
        Random random = Random::ForInput(settings.seed, i);
        Notes notes;
        const std::string input = format.Make(random, notes);
        fault = run.Feed("#" + std::to_string(i), input, random, notes, wasAccepted);
        // The saved input and its description are added at once, while g_current still points at
        // this input.
        if (!fault.empty())
            fault = "at " + DescribeCurrentInput() + ": " + fault + "; input " + SaveCurrentInput();
        accepted += wasAccepted ? 1 : 0;
        ++done;
    }
    const DWORD elapsed = GetTickCount() - start;
    // The pointers refer to loop locals that are gone by now. They are nulled so a later crash or
    // hang report does not use them.
    g_current.bytes = nullptr;
    g_current.notes = nullptr;
    // The previous filter is restored before the summary and the assertions, so a fault from here
    // on is no longer reported as a fuzz input's.
    SetUnhandledExceptionFilter(previousFilter);

    const size_t documentsMade = documents.Created() - documentsBefore;
    const size_t handlesAfter = testsupport::HandleCount();
    const size_t heapAfter = HeapBytesInUse();
    // A line of its own even when the platform's parser left half a line on stderr.
    std::printf("\nfuzz.%s: %lu inputs, seed %s, %s, %s\n", format.Name(), static_cast<unsigned long>(done),
                Hex(settings.seed).c_str(), Seconds(elapsed).c_str(), fault.empty() ? "no faults" : "FAULT");
    // The heap difference is signed, in KiB. It can be negative when the platform freed more than
    // the run kept.
    std::printf("fuzz.%s: %lu of them and %lu of %lu corpus inputs accepted; %lu DOM documents made and released; "
                "handles %lu -> %lu; heap in use %+ld KiB\n",
                format.Name(), static_cast<unsigned long>(accepted), static_cast<unsigned long>(corpusAccepted),
                static_cast<unsigned long>(format.Samples()), static_cast<unsigned long>(documentsMade),
                static_cast<unsigned long>(handlesBefore), static_cast<unsigned long>(handlesAfter),
                static_cast<long>((static_cast<long long>(heapAfter) - static_cast<long long>(heapBefore)) / 1024));
    std::fflush(stdout);

    // A fault ends the test here. A single-input run then stops, because handle and heap drift
    // over one input says nothing.
    ASSERT_TRUE(fault.empty()) << fault;
    if (settings.single)
        return;
    EXPECT_LE(handlesAfter, handlesBefore + kHandleSlack) << "handles leak: " << handlesBefore << " before, "
                                                          << handlesAfter << " after " << done << " inputs";
    // The per-input figure divides by done + 1, so a run of zero inputs does not divide by zero.
    EXPECT_LE(heapAfter, heapBefore + kHeapSlackBytes) << "memory leaks: " << (heapAfter - heapBefore) / (done + 1)
                                                       << " bytes per input";
    // Mutated inputs must get past the parser at least once. Otherwise only parser rejections were
    // exercised.
    EXPECT_GT(accepted, 0u) << "no mutated input got past the parser: the run tested nothing behind it";
    // The driver lets go of its catalogue as its destructor would; then no document may be left.
    driver.m_pMarketsRoot.Reset();
    driver.m_pMarketsDoc.Reset();
    EXPECT_EQ("", documents.Sweep(nullptr));
}

void RunFormat(Format& format)
{
    {
        // The run gets its own COM scope, which ends before the check below.
        ComScope com;
        RunInApartment(format);
    }
    // The run's own apartment is gone: unless some CoInitialize was not undone, the
    // thread can now join the multithreaded one.
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    EXPECT_EQ(S_OK, hr) << "COM is still initialised on the thread";
    // S_FALSE also succeeds and owes a CoUninitialize, which is why the check uses SUCCEEDED and
    // not equality with S_OK.
    if (SUCCEEDED(hr))
        CoUninitialize();
}

} // namespace

// Each test owns its format on the stack and runs it in a fresh COM scope. The suite name matches
// the format's name, its corpus subfolder and its findings file prefix, so one format can be run
// alone.
TEST(catalogue, MutatedCataloguesThroughLoadReadAndCopy)
{
    CatalogueFormat format;
    RunFormat(format);
}

TEST(preference, MutatedMarketPreferences)
{
    PreferenceFormat format;
    RunFormat(format);
}

TEST(component, MutatedComponentConfigurations)
{
    ComponentFormat format;
    RunFormat(format);
}

TEST(productconfig, MutatedProductConfigurationsMarkedForAWebUpdate)
{
    ProductConfigFormat format;
    RunFormat(format);
}

TEST(setupini, MutatedSetupInis)
{
    SetupIniFormat format;
    RunFormat(format);
}

TEST(commandline, MutatedCommandLines)
{
    CommandLineFormat format;
    RunFormat(format);
}

// This test needs the market file corpus generated at build time. Without it, Prepare reports the
// missing corpus.
TEST(marketfile, MutatedEncryptedMarketFiles)
{
    MarketFileFormat format;
    RunFormat(format);
}

// Here the driver is only armed and checked. The input goes to MediaTool explain's reading of a
// log file instead of to a driver operation.
TEST(log, MutatedLogsExplained)
{
    LogFormat format;
    RunFormat(format);
}
