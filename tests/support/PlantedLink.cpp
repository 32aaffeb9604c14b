/*
 * Makes folder links under Wine and sets who may write to a folder. UnixPath maps a Windows path
 * through Wine's wine_get_unix_file_name export. FolderLink starts /bin/ln -s with two such paths
 * and polls the link's attributes until a reparse point appears; its destructor starts /bin/rm and
 * polls until the name is gone. SetFolderWriters builds an access list as SDDL text for SYSTEM,
 * the running account and Everyone, and applies it to the folder.
 */
#include "PlantedLink.h"

#include "Internal.h"

#include <aclapi.h>
#include <sddl.h>

#include <stdexcept>

namespace testsupport {

namespace {

// The Unix path of a Windows path in the prefix; Wine's own export.
std::string UnixPath(std::wstring path)
{
    typedef char*(CDECL * UnixFileNameFn)(LPCWSTR);
    const auto unixFileName = reinterpret_cast<UnixFileNameFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    // A missing export means the process is not under Wine, so no link is attempted.
    if (unixFileName == nullptr)
        throw std::runtime_error("a folder link is made with Wine's help: not running under Wine");
    // Trailing backslashes are removed, but a drive root keeps its own: "C:\t\m\" becomes
    // "C:\t\m", and "C:\" stays as it is.
    while (path.size() > 3 && path.back() == L'\\')
        path.pop_back();
    char* name = unixFileName(path.c_str());
    if (name == nullptr)
        throw std::runtime_error("no Unix path for " + Narrow(path));
    std::string result(name);
    // The name is copied into result before its buffer is released on the process heap.
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

// Starts a Unix program; Wine gives no handle to wait for it.
void StartUnix(const std::string& commandLine)
{
    std::wstring line = Widen(commandLine);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // The command line is passed as a writable buffer, since CreateProcessW may change it.
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        internal::Fail(L"cannot start " + line);
    // Both handles are closed on return, and the process is never waited for.
    internal::Handle thread(process.hThread);
    internal::Handle handle(process.hProcess);
}

// Waits up to ten seconds for the attributes at path to answer wanted.
bool WaitFor(const std::wstring& path, bool (*wanted)(DWORD attributes))
{
    // 500 tries, 20 ms apart, make up the ten seconds.
    for (int i = 0; i < 500; ++i) {
        if (wanted(GetFileAttributesW(path.c_str())))
            return true;
        Sleep(20);
    }
    return false;
}

bool IsLink(DWORD attributes)
{
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool IsGone(DWORD attributes)
{
    // GetFileAttributesW returns INVALID_FILE_ATTRIBUTES when nothing stands at the path.
    return attributes == INVALID_FILE_ATTRIBUTES;
}

// The SID of the account this process runs as, as text; empty when it cannot be read.
std::wstring RunUser()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return std::wstring();
    internal::Handle owner(token);
    // The union is a buffer big enough for TOKEN_USER plus the largest SID, aligned as TOKEN_USER.
    union {
        TOKEN_USER user;
        BYTE bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    } information;
    DWORD size = 0;
    wchar_t* text = nullptr;
    if (!GetTokenInformation(token, TokenUser, &information, sizeof information, &size) ||
        !ConvertSidToStringSidW(information.user.User.Sid, &text))
        return std::wstring();
    const std::wstring sid(text);
    // The string from ConvertSidToStringSidW is freed with LocalFree once it has been copied.
    LocalFree(text);
    return sid;
}

} // namespace

FolderLink::FolderLink(const std::wstring& link, const std::wstring& target) : m_link(link)
{
    // Anything already at link, file or folder, stops the constructor before ln is started.
    if (GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES)
        throw std::runtime_error("something stands at " + Narrow(link) + " already");
    StartUnix("/bin/ln -s \"" + UnixPath(target) + "\" \"" + UnixPath(link) + "\"");
    if (!WaitFor(link, IsLink))
        throw std::runtime_error("/bin/ln made no link at " + Narrow(link));
}

FolderLink::~FolderLink()
{
    // When nothing link-like stands at the path any more, no rm is started.
    if (!IsLink(GetFileAttributesW(m_link.c_str())))
        return;
    StartUnix("/bin/rm \"" + UnixPath(m_link) + "\"");
    // A destructor cannot stop the test by throwing, so a link that remains is reported as a
    // failed expectation.
    EXPECT_TRUE(WaitFor(m_link, IsGone)) << "the link " << Narrow(m_link) << " was not removed";
}

bool SetFolderWriters(const std::wstring& folder, bool everyone)
{
    // Wine sets the mode from the access list: the owner's entry gives the owner's bits,
    // Everyone's the others'.
    const std::wstring user = RunUser();
    if (user.empty())
        return false;
    // SYSTEM and the running account get full access. Everyone gets either full access or the
    // fixed mask written here.
    const std::wstring list = L"D:(A;;FA;;;SY)(A;;FA;;;" + user + L")(A;;" + (everyone ? L"FA" : L"0x1200a9") + L";;;WD)";
    PSECURITY_DESCRIPTOR security = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(list.c_str(), SDDL_REVISION_1, &security, nullptr))
        return false;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    // Only the DACL is replaced; the owner and group are left as they are.
    const bool set = GetSecurityDescriptorDacl(security, &present, &dacl, &defaulted) &&
                     SetNamedSecurityInfoW(const_cast<wchar_t*>(folder.c_str()), SE_FILE_OBJECT,
                                           DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl,
                                           nullptr) == ERROR_SUCCESS;
    LocalFree(security);
    return set;
}

} // namespace testsupport
