/*
 * Builds and runs a fixture installation medium. Medium copies Setup.exe and VerBridge.dll into a
 * folder under its TempDir and writes files and stubs there by relative path. It launches Setup
 * with TMP and TEMP pointing at the TempDir's tmp folder and reads Setup's log from that folder.
 * Writing always goes through m_dir, while launching goes through m_runDir, which RunFrom may
 * point at another view of the same folder.
 */
#include "Media.h"

#include "Internal.h"
#include "LogLines.h"

namespace testsupport {

using internal::Backslashed;
using internal::CopyOrThrow;
using internal::Fail;
using internal::WithBackslash;

std::string Catalogue(const std::string& productCode, const std::string& lists, const std::string& productName)
{
    // lists is placed verbatim between the Markets start and end tags, and each line ends in CR
    // LF.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Markets ProductCode=\"" + productCode +
           "\" ExeName=\"Corvia\" ProductName=\"" + productName +
           "\" Brand=\"Valdane\" ProductVersion=\"3.9\" NextPatchProductVersion=\"3.10\">\r\n" + lists +
           "</Markets>\r\n";
}

std::wstring MarketFixturePath(const std::wstring& name)
{
    return TestDataDir() + L"setupmarket\\" + name + L".mkt";
}

std::string MarketFixture(const std::wstring& name)
{
    return ReadBytes(MarketFixturePath(name));
}

Medium::Medium(bool pathWithSpaces, const std::wstring& parent) : m_root(L"m", parent)
{
    m_dir = m_root.Path() + (pathWithSpaces ? L"Corvia Medium 1\\" : L"medium\\");
    // Runs start from Dir() until RunFrom changes this.
    m_runDir = m_dir;
    // The temp folder must exist before any run, since Run points TMP and TEMP at it and LogPath
    // lies in it.
    if (!CreateFolders(m_dir) || !CreateFolders(m_root.Path() + L"tmp"))
        Fail(L"cannot create " + m_dir);
    CopyOrThrow(BinDir() + L"Setup.exe", SetupPath());
    CopyOrThrow(BinDir() + L"VerBridge.dll", m_dir + L"VerBridge.dll");
}

const std::wstring& Medium::Dir() const
{
    return m_dir;
}

std::wstring Medium::SetupPath() const
{
    return m_dir + L"Setup.exe";
}

std::wstring Medium::TempPath() const
{
    return m_root.Path() + L"tmp\\";
}

std::wstring Medium::LogPath() const
{
    return TempPath() + L"PatchInstaller.Log";
}

std::wstring Medium::Full(const std::wstring& rel) const
{
    // Backslashed turns "Files/_isstub.exe" into Dir() + "Files\_isstub.exe".
    return m_dir + Backslashed(rel);
}

void Medium::MakeDir(const std::wstring& rel)
{
    const std::wstring folder = Full(rel);
    if (!CreateFolders(folder))
        Fail(L"cannot create " + folder);
}

void Medium::Write(const std::wstring& rel, const std::string& bytes)
{
    if (!WriteBytes(Full(rel), bytes))
        Fail(L"cannot write " + Full(rel));
}

void Medium::CopyIn(const std::wstring& sourcePath, const std::wstring& rel)
{
    CopyOrThrow(sourcePath, Full(rel));
}

void Medium::AddStub(const std::wstring& rel, long exitCode, DWORD sleepMs)
{
    std::wstring path = Full(rel);
    CopyOrThrow(BinDir() + L"stub.exe", path);
    // The exit code is written as decimal text: AddStub(rel, 3) writes "3" to rel.exitcode.
    Write(rel + L".exitcode", std::to_string(exitCode));
    if (sleepMs > 0)
        Write(rel + L".sleep", std::to_string(sleepMs));
    else if (!DeleteTree(path + L".sleep"))
        Fail(L"cannot delete " + path + L".sleep");
    // Earlier calls are dropped so that StubCalls reports only what happened after this AddStub.
    if (!DeleteTree(path + L".calls"))
        Fail(L"cannot delete " + path + L".calls");
}

std::vector<std::wstring> Medium::StubCalls(const std::wstring& rel) const
{
    std::vector<std::wstring> calls;
    for (const std::string& line : ReadLogLines(Full(rel) + L".calls"))
        calls.push_back(Widen(line));
    return calls;
}

LaunchResult Medium::Run(const std::wstring& args, LaunchOptions options) const
{
    // In front, so that the test's own TMP or TEMP wins.
    options.env.insert(options.env.begin(), { { L"TMP", TempPath() }, { L"TEMP", TempPath() } });
    // The path is quoted so that a folder with spaces, such as "Corvia Medium 1", stays one
    // argument. With args "/s" the line is "\"...\\Setup.exe\" /s".
    std::wstring commandLine = L"\"" + m_runDir + L"Setup.exe\"";
    if (!args.empty())
        commandLine += L" " + args;
    return LaunchAndWatch(commandLine, options);
}

void Medium::RunFrom(const std::wstring& dir)
{
    // WithBackslash ensures that m_runDir + "Setup.exe" is joined with a separator.
    m_runDir = WithBackslash(dir);
}

std::vector<std::string> Medium::LogLines() const
{
    return ReadStampedLog(LogPath());
}

}  // namespace testsupport
