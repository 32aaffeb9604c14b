#include "Files.h"

#include <aclapi.h>

bool IsPlainSingleFile(const BY_HANDLE_FILE_INFORMATION& info, DWORD fileType)
{
    return (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && fileType == FILE_TYPE_DISK &&
           info.nNumberOfLinks <= 1;
}

namespace {

// ---- What the headers for Windows XP leave out: looked up where the system has it ----

typedef BOOL(WINAPI* GetFileInformationByHandleExFn)(HANDLE, int, LPVOID, DWORD);
typedef BOOL(WINAPI* SetFileInformationByHandleFn)(HANDLE, int, LPVOID, DWORD);
typedef HANDLE(WINAPI* FindFirstStreamFn)(LPCWSTR, int, LPVOID, DWORD);
typedef BOOL(WINAPI* FindNextStreamFn)(HANDLE, LPVOID);

const int kFileBasicInfo = 0;
const int kFileStandardInfo = 1;
const int kFileRenameInfo = 3;
const int kFindStreamInfoStandard = 0;

// FILE_BASIC_INFO: a time of 0 is left as it is.
struct BasicInfo {
    LARGE_INTEGER creationTime;
    LARGE_INTEGER lastAccessTime;
    LARGE_INTEGER lastWriteTime;
    LARGE_INTEGER changeTime;
    DWORD attributes;
};

// FILE_STANDARD_INFO.
struct StandardInfo {
    LARGE_INTEGER allocationSize;
    LARGE_INTEGER endOfFile;
    DWORD numberOfLinks;
    BOOLEAN deletePending;
    BOOLEAN directory;
};

// FILE_RENAME_INFO with room for a full path.
struct RenameInfo {
    DWORD replaceIfExists; // a BOOLEAN in its first byte on the systems before flags
    HANDLE rootDirectory;
    DWORD fileNameLength;  // in bytes
    WCHAR fileName[kTextSize];
};

// WIN32_FIND_STREAM_DATA.
struct StreamData {
    LARGE_INTEGER size;
    WCHAR name[MAX_PATH + 36];
};

template <class Function> Function Kernel32(const char* name)
{
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    return kernel != nullptr ? ProcAddress<Function>(kernel, name) : nullptr;
}

} // namespace

bool ReadFileFacts(HANDLE file, BY_HANDLE_FILE_INFORMATION& info)
{
    // GetFileInformationByHandle also asks for the volume's serial number, which Wine finds by
    // looking through the mount table each time (0.7 ms a call): the checks, run for every
    // file a run deploys, need only the attributes, times, size and link count, which
    // GetFileInformationByHandleEx gives on Windows Vista and later.
    const GetFileInformationByHandleExFn get = Kernel32<GetFileInformationByHandleExFn>("GetFileInformationByHandleEx");
    if (get == nullptr)
        return GetFileInformationByHandle(file, &info) != FALSE;
    BasicInfo basic = {};
    StandardInfo standard = {};
    if (!get(file, kFileBasicInfo, &basic, sizeof basic) || !get(file, kFileStandardInfo, &standard, sizeof standard))
        return false;
    ZeroMemory(&info, sizeof info);
    info.dwFileAttributes = basic.attributes;
    info.ftCreationTime.dwLowDateTime = basic.creationTime.LowPart;
    info.ftCreationTime.dwHighDateTime = static_cast<DWORD>(basic.creationTime.HighPart);
    info.ftLastAccessTime.dwLowDateTime = basic.lastAccessTime.LowPart;
    info.ftLastAccessTime.dwHighDateTime = static_cast<DWORD>(basic.lastAccessTime.HighPart);
    info.ftLastWriteTime.dwLowDateTime = basic.lastWriteTime.LowPart;
    info.ftLastWriteTime.dwHighDateTime = static_cast<DWORD>(basic.lastWriteTime.HighPart);
    info.nFileSizeLow = standard.endOfFile.LowPart;
    info.nFileSizeHigh = static_cast<DWORD>(standard.endOfFile.HighPart);
    info.nNumberOfLinks = standard.numberOfLinks;
    return true;
}

HANDLE OpenPlainFileForWriting(const wchar_t* path, bool append)
{
    // Opened as it stands, created when missing, never truncated on opening: whether it may
    // be written is decided first.
    const DWORD access = (append ? FILE_APPEND_DATA : GENERIC_WRITE) | FILE_READ_ATTRIBUTES;
    // Others may read along. A replacing writer shares with no other writer: a second one
    // would truncate the file and write over it. Appenders only ever add at the end, so
    // several may share one file.
    const DWORD share = append ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
    ScopedHandle file(CreateFileW(path, access, share, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.Valid())
        return INVALID_HANDLE_VALUE;
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!ReadFileFacts(file.Get(), info) || !IsPlainSingleFile(info, GetFileType(file.Get())))
        return INVALID_HANDLE_VALUE;
    if (!append) {
        // A replacing open refuses a hidden or system file; so does this one.
        if (existed && (info.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0)
            return INVALID_HANDLE_VALUE;
        if (!SetEndOfFile(file.Get()))
            return INVALID_HANDLE_VALUE;
    }
    return file.Release();
}

void ClearFileAttributes(const wchar_t* path, DWORD cleared)
{
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & cleared) == 0)
        return;
    // Held open without leave to remove or rename it, the name cannot be swapped for a link
    // between the look at the file and the change.
    ScopedHandle file(CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!file.Valid() || !ReadFileFacts(file.Get(), info) || !IsPlainSingleFile(info, GetFileType(file.Get())))
        return;
    SetFileAttributesW(path, info.dwFileAttributes & ~cleared);
}

namespace {

// ---- Who may have made a link ----

// A SID of up to six sub-authorities, laid out as the system lays one out.
struct KnownSid {
    BYTE revision;
    BYTE count;
    BYTE authority[6];
    DWORD subAuthority[6];
};
const KnownSid kAdministrators = {SID_REVISION, 2, {0, 0, 0, 0, 0, 5}, {32, 544, 0, 0, 0, 0}};
const KnownSid kLocalSystem = {SID_REVISION, 1, {0, 0, 0, 0, 0, 5}, {18, 0, 0, 0, 0, 0}};
const KnownSid kTrustedInstaller = {
    SID_REVISION, 6, {0, 0, 0, 0, 0, 5}, {80, 956008885u, 3418522649u, 1831038044u, 1853292631u, 2271478464u}};

bool IsSid(PSID sid, const KnownSid& known)
{
    return EqualSid(sid, const_cast<KnownSid*>(&known)) != FALSE; // only read
}

bool IsTrustedAccount(PSID sid, PSID runUser)
{
    return IsValidSid(sid) && (IsSid(sid, kAdministrators) || IsSid(sid, kLocalSystem) ||
                               IsSid(sid, kTrustedInstaller) || (runUser != nullptr && EqualSid(sid, runUser)));
}

// Rights over a folder's entries: adding one (a link among them), removing or renaming one,
// and giving such rights to others.
const DWORD kEntryRights = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                           WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

bool OwnerFromSecurityDescriptor(HANDLE link, BYTE (&owner)[SECURITY_MAX_SID_SIZE])
{
    PSID sid = nullptr;
    ScopedLocal security;
    return GetSecurityInfo(link, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &sid, nullptr, nullptr, nullptr,
                           security.Receive()) == ERROR_SUCCESS &&
           sid != nullptr && CopySid(sizeof owner, owner, sid);
}

// The account the run works as.
bool RunUser(BYTE (&user)[SECURITY_MAX_SID_SIZE])
{
    ScopedHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive()))
        return false;
    union {
        TOKEN_USER user;
        BYTE bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    } information;
    DWORD size = 0;
    return GetTokenInformation(token.Get(), TokenUser, &information, sizeof information, &size) &&
           CopySid(sizeof user, user, information.user.User.Sid);
}

// ---- Paths ----

bool StartsWithNoCase(const wchar_t* text, const wchar_t* start)
{
    for (; *start != L'\0'; ++text, ++start) {
        if (LowerAscii(*text) != LowerAscii(*start))
            return false;
    }
    return true;
}

// The length of a full path's volume root with its backslash ("C:\", "\\server\share\", either
// behind "\\?\"); 0 when it has none.
size_t VolumeRootLength(const wchar_t* path)
{
    size_t start = 0;
    bool share = false;
    if (StartsWithNoCase(path, L"\\\\?\\UNC\\")) {
        start = 8;
        share = true;
    } else if (StartsWithNoCase(path, L"\\\\?\\") || StartsWithNoCase(path, L"\\\\.\\")) {
        start = 4;
    } else if (path[0] == L'\\' && path[1] == L'\\') {
        start = 2;
        share = true;
    }
    if (!share)
        return path[start] != L'\0' && path[start + 1] == L':' && path[start + 2] == L'\\' ? start + 3 : 0;
    const wchar_t* server = path + start;
    const wchar_t* afterServer = wcschr(server, L'\\');
    if (afterServer == nullptr || afterServer == server)
        return 0;
    const wchar_t* afterShare = wcschr(afterServer + 1, L'\\');
    if (afterShare == nullptr || afterShare == afterServer + 1)
        return 0;
    return static_cast<size_t>(afterShare - path) + 1;
}

// Whether path lies below folder (a full path without a trailing backslash, or a volume's
// root): compared component by component, letter case ignored as the file system ignores it.
bool IsBelow(const wchar_t* path, size_t pathLength, const wchar_t* folder, size_t folderLength)
{
    if (folderLength == 0 || folderLength >= pathLength ||
        (folder[folderLength - 1] != L'\\' && path[folderLength] != L'\\'))
        return false;
    wchar_t a[kTextSize];
    wchar_t b[kTextSize];
    CopyMemory(a, path, folderLength * sizeof(wchar_t));
    CopyMemory(b, folder, folderLength * sizeof(wchar_t));
    CharUpperBuffW(a, static_cast<DWORD>(folderLength));
    CharUpperBuffW(b, static_cast<DWORD>(folderLength));
    return memcmp(a, b, folderLength * sizeof(wchar_t)) == 0;
}

// The length of path's trusted root: the deepest of roots that holds it, else its volume's root.
size_t TrustedRootLength(const wchar_t* path, const wchar_t* const* roots, size_t rootCount)
{
    const size_t pathLength = wcslen(path);
    size_t best = 0;
    for (size_t i = 0; i < rootCount; ++i) {
        if (roots[i] == nullptr || roots[i][0] == L'\0')
            continue;
        wchar_t root[kTextSize];
        DWORD length = GetFullPathNameW(roots[i], kTextSize, root, nullptr);
        if (length == 0 || length >= kTextSize)
            continue;
        while (length > VolumeRootLength(root) && root[length - 1] == L'\\')
            root[--length] = L'\0';
        if (length > best && IsBelow(path, pathLength, root, length))
            best = length;
    }
    return best != 0 ? best : VolumeRootLength(path);
}

// A folder that is not there is a missing path, whichever part of it is missing.
DWORD MissingOr(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND ? static_cast<DWORD>(ERROR_PATH_NOT_FOUND) : error;
}

// ---- The temporary ----

bool TemporarySibling(const wchar_t* path, wchar_t* temporary, size_t temporarySize)
{
    return TextBuilder(temporary, temporarySize).Add(path).Add(L".new~").Fits();
}

// Removes a temporary left by a failed replacement, read-only or not. Removing a name never
// changes the file it names, whatever else links to it.
void RemoveTemporary(const wchar_t* temporary)
{
    if (DeleteFileW(temporary) || GetLastError() != ERROR_ACCESS_DENIED)
        return;
    // A read-only temporary (the copy of a file from a disc) is made writable first.
    ClearFileAttributes(temporary, FILE_ATTRIBUTE_READONLY);
    DeleteFileW(temporary);
}

bool IsExistsError(DWORD error)
{
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

// Creates the temporary afresh through create, which fails with an "exists" error where
// something stands at its name. A temporary left by an interrupted run is removed, and the
// creation tried once more; whatever stands there then was put there by someone else, and is
// neither written through nor removed. (Creating first spares a look for a name that is not
// there: a slow one in a folder of many files.)
template <class Create> DWORD CreateTemporary(const wchar_t* temporary, Create create)
{
    DWORD error = create();
    if (IsExistsError(error)) {
        RemoveTemporary(temporary);
        error = create();
    }
    return error;
}

// The same file: streams of one file share its identity.
bool IsSameFile(HANDLE a, HANDLE b)
{
    BY_HANDLE_FILE_INFORMATION infoA = {};
    BY_HANDLE_FILE_INFORMATION infoB = {};
    return GetFileInformationByHandle(a, &infoA) && GetFileInformationByHandle(b, &infoB) &&
           infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber && infoA.nFileIndexHigh == infoB.nFileIndexHigh &&
           infoA.nFileIndexLow == infoB.nFileIndexLow;
}

// All of bytes into file. A short write is followed by another, which says why (a full disk).
DWORD WriteAll(HANDLE file, const BYTE* bytes, size_t size)
{
    while (size != 0) {
        const DWORD chunk = size > 0x100000 ? 0x100000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(file, bytes, chunk, &written, nullptr))
            return GetLastError();
        if (written == 0 || written > chunk)
            return ERROR_WRITE_FAULT;
        bytes += written;
        size -= written;
    }
    return ERROR_SUCCESS;
}

// What is left of input, into output.
DWORD CopyAll(HANDLE input, HANDLE output)
{
    const DWORD kChunk = 0x40000;
    BYTE* buffer = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, kChunk));
    if (buffer == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    DWORD error = ERROR_SUCCESS;
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(input, buffer, kChunk, &read, nullptr)) {
            error = GetLastError();
            break;
        }
        if (read == 0)
            break;
        error = WriteAll(output, buffer, read);
        if (error != ERROR_SUCCESS)
            break;
    }
    HeapFree(GetProcessHeap(), 0, buffer);
    return error;
}

// An installed file of its own, as it hands itself on to the file that replaces it.
struct InstalledFile {
    ScopedHandle file;   // open while its streams are read; closed before the rename
    bool present = false;
    DWORD attributes = 0;
    ScopedLocal security; // its owner, group and access list
};

// Looks at what stands at path. Nothing there, a link or a second name (whose security and
// attributes are their target's) lends nothing; a file that cannot be looked at fails the
// replacement rather than lose its permissions.
DWORD LookAtInstalled(const wchar_t* path, InstalledFile& installed)
{
    installed.file.Reset(CreateFileW(path, READ_CONTROL | FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!installed.file.Valid()) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? static_cast<DWORD>(ERROR_SUCCESS) : error;
    }
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!ReadFileFacts(installed.file.Get(), info))
        return GetLastError();
    if (!IsPlainSingleFile(info, GetFileType(installed.file.Get()))) {
        installed.file.Reset();
        return ERROR_SUCCESS;
    }
    installed.present = true;
    installed.attributes = info.dwFileAttributes;
    const DWORD error = GetSecurityInfo(installed.file.Get(), SE_FILE_OBJECT,
                                        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                                            DACL_SECURITY_INFORMATION,
                                        nullptr, nullptr, nullptr, nullptr, installed.security.Receive());
    // A file system without security has none to keep.
    return error == ERROR_NOT_SUPPORTED ? static_cast<DWORD>(ERROR_SUCCESS) : error;
}

// One named stream (":name:$DATA") of the installed file onto the temporary; both ends are
// opened by name and then checked to be streams of the two files held.
DWORD CopyStream(const wchar_t* installedPath, HANDLE installed, const wchar_t* temporaryPath, HANDLE temporary,
                 const wchar_t* stream)
{
    wchar_t from[kTextSize];
    wchar_t to[kTextSize];
    if (!TextBuilder(from).Add(installedPath).Add(stream).Fits() || !TextBuilder(to).Add(temporaryPath).Add(stream).Fits())
        return ERROR_FILENAME_EXCED_RANGE;
    ScopedHandle input(CreateFileW(from, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!input.Valid())
        return GetLastError();
    ScopedHandle output(CreateFileW(to, GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!output.Valid())
        return GetLastError();
    if (!IsSameFile(input.Get(), installed) || !IsSameFile(output.Get(), temporary))
        return ERROR_FILE_INVALID;
    return CopyAll(input.Get(), output.Get());
}

// The installed file's named streams onto the temporary, where the system can list them
// (Windows Vista on; not Windows XP, not Wine).
DWORD CopyStreams(const wchar_t* installedPath, HANDLE installed, const wchar_t* temporaryPath, HANDLE temporary)
{
    const FindFirstStreamFn first = Kernel32<FindFirstStreamFn>("FindFirstStreamW");
    const FindNextStreamFn next = Kernel32<FindNextStreamFn>("FindNextStreamW");
    if (first == nullptr || next == nullptr)
        return ERROR_SUCCESS;
    StreamData stream = {};
    HANDLE search = first(installedPath, kFindStreamInfoStandard, &stream, 0);
    if (search == INVALID_HANDLE_VALUE)
        return ERROR_SUCCESS; // no stream at all, or none the system lists
    DWORD error = ERROR_SUCCESS;
    do {
        if (wcscmp(stream.name, L"::$DATA") != 0)
            error = CopyStream(installedPath, installed, temporaryPath, temporary, stream.name);
    } while (error == ERROR_SUCCESS && next(search, &stream));
    FindClose(search);
    return error;
}

// The attributes a file can be given, and the time a copy keeps; 0 and null leave them.
DWORD SetAttributesAndTime(HANDLE temporary, const wchar_t* temporaryPath, DWORD attributes, const FILETIME* written)
{
    const SetFileInformationByHandleFn set = Kernel32<SetFileInformationByHandleFn>("SetFileInformationByHandle");
    if (set != nullptr) {
        BasicInfo basic = {};
        if (written != nullptr) {
            basic.lastWriteTime.LowPart = written->dwLowDateTime;
            basic.lastWriteTime.HighPart = static_cast<LONG>(written->dwHighDateTime);
        }
        basic.attributes = attributes;
        return set(temporary, kFileBasicInfo, &basic, sizeof basic) ? static_cast<DWORD>(ERROR_SUCCESS)
                                                                     : GetLastError();
    }
    if (written != nullptr && !SetFileTime(temporary, nullptr, nullptr, written))
        return GetLastError();
    if (attributes != 0 && !SetFileAttributesW(temporaryPath, attributes))
        return GetLastError();
    return ERROR_SUCCESS;
}

// The installed file's owner (where the run may set it: to its own accounts, without restore
// privileges), group and access list onto the temporary, exactly as they are: its inherited
// entries and whether it is protected from inheritance come with it. Set as a whole
// (SetKernelObjectSecurity): SetSecurityInfo would work inheritance out afresh from the folder,
// which is slow and, for the same folder, gives what the file has already.
DWORD CarrySecurity(HANDLE temporary, PSECURITY_DESCRIPTOR security)
{
    PSID owner = nullptr;
    PSID group = nullptr;
    PACL dacl = nullptr;
    BOOL defaulted = FALSE;
    BOOL daclPresent = FALSE;
    if (!GetSecurityDescriptorOwner(security, &owner, &defaulted) ||
        !GetSecurityDescriptorGroup(security, &group, &defaulted) ||
        !GetSecurityDescriptorDacl(security, &daclPresent, &dacl, &defaulted))
        return GetLastError();
    SECURITY_INFORMATION kept = 0;
    if (group != nullptr)
        kept |= GROUP_SECURITY_INFORMATION;
    if (daclPresent)
        kept |= DACL_SECURITY_INFORMATION;
    if (owner != nullptr && SetKernelObjectSecurity(temporary, kept | OWNER_SECURITY_INFORMATION, security))
        return ERROR_SUCCESS;
    if (kept == 0 || SetKernelObjectSecurity(temporary, kept, security))
        return ERROR_SUCCESS;
    return GetLastError();
}

// What a file can be given of another's attributes.
const DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// What folders are held with: their attributes and security can be read, a name below them
// found; they are shared with readers and writers, never with a rename or removal.
const DWORD kFolderAccess = FILE_READ_ATTRIBUTES | READ_CONTROL | FILE_TRAVERSE | SYNCHRONIZE;
const DWORD kFolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

const ReplacementSeams kSystemSeams = {OwnerFromSecurityDescriptor, RenameIntoPlace};

} // namespace

bool IsStandardUsersLink(const ACL* folderDacl, PSID linkOwner, PSID runUser)
{
    if (linkOwner == nullptr || !IsTrustedAccount(linkOwner, runUser))
        return true;
    if (folderDacl == nullptr)
        return true; // a null access list lets everyone do everything
    ACL* acl = const_cast<ACL*>(folderDacl); // GetAce only reads
    for (DWORD i = 0; i < folderDacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(acl, i, &entry))
            return true;
        const ACE_HEADER* header = static_cast<const ACE_HEADER*>(entry);
        // An entry only for the folder's children says nothing about the folder itself.
        if ((header->AceFlags & INHERIT_ONLY_ACE) != 0)
            continue;
        switch (header->AceType) {
        case ACCESS_ALLOWED_ACE_TYPE:
        case ACCESS_ALLOWED_CALLBACK_ACE_TYPE: {
            ACCESS_ALLOWED_ACE* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
            if ((allowed->Mask & kEntryRights) != 0 && !IsTrustedAccount(&allowed->SidStart, runUser))
                return true;
            break;
        }
        case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
        case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
            // Whom these name is not read here: they count as naming anyone.
            if ((static_cast<const ACCESS_ALLOWED_OBJECT_ACE*>(entry)->Mask & kEntryRights) != 0)
                return true;
            break;
        default:
            break; // denials and audits allow nothing
        }
    }
    return false;
}

DWORD RenameIntoPlace(FinalRename& rename)
{
    const SetFileInformationByHandleFn set = Kernel32<SetFileInformationByHandleFn>("SetFileInformationByHandle");
    if (set != nullptr) {
        RenameInfo info = {};
        info.replaceIfExists = TRUE;
        info.rootDirectory = rename.folder;
        if (!TextCopy(info.fileName, rename.name))
            return ERROR_FILENAME_EXCED_RANGE;
        info.fileNameLength = static_cast<DWORD>(wcslen(info.fileName) * sizeof(wchar_t));
        if (set(rename.temporary.Get(), kFileRenameInfo, &info, sizeof info))
            return ERROR_SUCCESS;
        const DWORD error = GetLastError();
        if (error != ERROR_INVALID_PARAMETER)
            return error;
        // Wine takes a full path only, no name within a folder; with the folders held, the full
        // path names the same folder.
        info.rootDirectory = nullptr;
        if (!TextCopy(info.fileName, rename.destinationPath))
            return ERROR_FILENAME_EXCED_RANGE;
        info.fileNameLength = static_cast<DWORD>(wcslen(info.fileName) * sizeof(wchar_t));
        return set(rename.temporary.Get(), kFileRenameInfo, &info, sizeof info) ? static_cast<DWORD>(ERROR_SUCCESS)
                                                                                : GetLastError();
    }
    // Windows XP renames by name only; MoveFileExW opens the temporary itself.
    rename.temporary.Reset();
    return MoveFileExW(rename.temporaryPath, rename.destinationPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? static_cast<DWORD>(ERROR_SUCCESS)
               : GetLastError();
}

FileReplacement::FileReplacement(const ReplacementSeams* seams)
    : m_seams(seams != nullptr ? *seams : kSystemSeams),
      m_error(ERROR_PATH_NOT_FOUND),
      m_name(m_path),
      m_rootLength(0),
      m_count(0)
{
    m_path[0] = L'\0';
    m_refused[0] = L'\0';
}

void FileReplacement::UseSeams(const ReplacementSeams* seams)
{
    m_seams = seams != nullptr ? *seams : kSystemSeams;
}

FileReplacement::~FileReplacement()
{
    Release();
}

void FileReplacement::Release()
{
    while (m_count != 0)
        CloseHandle(m_held[--m_count]);
}

namespace {

// destination as a full path of a file ('/' read as '\', '.' and '..' resolved), and where its
// name begins. Returns 0, or why it is no such path.
DWORD FullFilePath(const wchar_t* destination, wchar_t (&path)[kTextSize], size_t& nameOffset)
{
    path[0] = L'\0';
    // No destination is no path at all, as a plain copy would say.
    if (destination[0] == L'\0')
        return ERROR_PATH_NOT_FOUND;
    const DWORD length = GetFullPathNameW(destination, kTextSize, path, nullptr);
    if (length == 0 || length >= kTextSize) {
        path[0] = L'\0';
        return length == 0 ? GetLastError() : static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE);
    }
    const wchar_t* separator = wcsrchr(path, L'\\');
    if (separator == nullptr || separator[1] == L'\0') {
        path[0] = L'\0';
        return ERROR_INVALID_NAME; // a folder, not a file
    }
    nameOffset = static_cast<size_t>(separator + 1 - path);
    return ERROR_SUCCESS;
}

} // namespace

void FileReplacement::Hold(const wchar_t* destination, const wchar_t* const* roots, size_t rootCount)
{
    wchar_t path[kTextSize];
    size_t nameOffset = 0;
    const DWORD error = FullFilePath(destination, path, nameOffset);
    HoldFrom(path, nameOffset, error == ERROR_SUCCESS ? TrustedRootLength(path, roots, rootCount) : 0, error);
}

void FileReplacement::HoldOwnFolder(const wchar_t* destination)
{
    wchar_t path[kTextSize];
    size_t nameOffset = 0;
    const DWORD error = FullFilePath(destination, path, nameOffset);
    size_t rootLength = nameOffset;
    if (rootLength > VolumeRootLength(path))
        --rootLength; // a folder's path, without its backslash
    HoldFrom(path, nameOffset, rootLength, error);
}

void FileReplacement::HoldFrom(const wchar_t* path, size_t nameOffset, size_t rootLength, DWORD error)
{
    // The next file in the folder held already, below the same root: the chain was judged and
    // has been held since, so it stands as it was. A run deploys many files into few folders,
    // and opening a folder costs as much as copying a small file.
    const bool held = error == ERROR_SUCCESS && m_error == ERROR_SUCCESS && m_count != 0 &&
                      rootLength == m_rootLength && nameOffset == static_cast<size_t>(m_name - m_path) &&
                      wcsncmp(path, m_path, nameOffset) == 0;
    if (!held)
        Release();
    TextCopy(m_path, path);
    m_name = m_path + (error == ERROR_SUCCESS ? nameOffset : 0);
    m_refused[0] = L'\0';
    m_error = error;
    m_rootLength = rootLength;
    if (!held && error == ERROR_SUCCESS)
        HoldBelow(rootLength);
}

bool FileReplacement::Keep(HANDLE handle)
{
    if (handle == INVALID_HANDLE_VALUE) {
        m_error = MissingOr(GetLastError());
        return false;
    }
    if (m_count == kTextSize) { // cannot happen: a path holds fewer folders
        CloseHandle(handle);
        m_error = ERROR_FILENAME_EXCED_RANGE;
        return false;
    }
    m_held[m_count++] = handle;
    return true;
}

void FileReplacement::HoldBelow(size_t rootLength)
{
    if (rootLength == 0) {
        m_error = ERROR_INVALID_NAME; // no volume: a device, or no full path at all
        return;
    }
    wchar_t folder[kTextSize];
    TextCopy(folder, m_path);
    folder[rootLength] = L'\0';
    // The root is trusted as it stands, a link there included.
    if (!Keep(CreateFileW(folder, kFolderAccess, kFolderShare, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                          nullptr)))
        return;
    folder[rootLength] = m_path[rootLength];
    // Each folder below it, down to the file's own.
    const size_t nameOffset = static_cast<size_t>(m_name - m_path);
    for (size_t end = rootLength + (m_path[rootLength] == L'\\' ? 1 : 0); end < nameOffset; ++end) {
        if (m_path[end] != L'\\')
            continue;
        folder[end] = L'\0';
        if (!HoldFolder(folder))
            return;
        folder[end] = L'\\';
    }
}

bool FileReplacement::HoldFolder(const wchar_t* folder)
{
    const HANDLE parent = m_held[m_count - 1]; // the root at least is held
    if (!Keep(CreateFileW(folder, kFolderAccess, kFolderShare, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)))
        return false;
    const HANDLE link = m_held[m_count - 1];
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!ReadFileFacts(link, info)) {
        m_error = GetLastError();
        return false;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        m_error = ERROR_PATH_NOT_FOUND; // a file where a folder should be: no path leads through it
        return false;
    }
    // Wine shows a link's reparse point only to a look by name. Held, the name still names the
    // folder that the handle holds.
    const DWORD byName = GetFileAttributesW(folder);
    const DWORD attributes = info.dwFileAttributes | (byName != INVALID_FILE_ATTRIBUTES ? byName : 0);
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return true;
    if (CouldStandardUserHaveMade(parent, link)) {
        TextCopy(m_refused, folder);
        m_error = ERROR_ACCESS_DENIED;
        return false;
    }
    // An administrator's link: followed, and where it leads held too.
    return Keep(CreateFileW(folder, kFolderAccess, kFolderShare, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                            nullptr));
}

bool FileReplacement::CouldStandardUserHaveMade(HANDLE folder, HANDLE link) const
{
    PACL dacl = nullptr;
    ScopedLocal security;
    BYTE owner[SECURITY_MAX_SID_SIZE];
    BYTE user[SECURITY_MAX_SID_SIZE];
    // What cannot be read is assumed the worst.
    if (GetSecurityInfo(folder, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                        security.Receive()) != ERROR_SUCCESS ||
        !m_seams.linkOwner(link, owner))
        return true;
    return IsStandardUsersLink(dacl, owner, RunUser(user) ? user : nullptr);
}

void FileReplacement::ClearAttributes(DWORD cleared)
{
    if (m_error == ERROR_SUCCESS)
        ClearFileAttributes(m_path, cleared);
}

DWORD FileReplacement::CreateFolder()
{
    if (m_path[0] == L'\0' || Refused())
        return m_error;
    wchar_t folder[kTextSize];
    TextCopy(folder, m_path);
    folder[m_name - m_path - 1] = L'\0';
    return CreateDirectoryW(folder, nullptr) ? static_cast<DWORD>(ERROR_SUCCESS) : GetLastError();
}

DWORD FileReplacement::Replace(const ReplacementSource& source)
{
    // The source first: a missing one is what a copy reports, wherever it would go.
    ScopedHandle input;
    BY_HANDLE_FILE_INFORMATION sourceInfo = {};
    if (source.path != nullptr) {
        input.Reset(CreateFileW(source.path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        if (!input.Valid() || !ReadFileFacts(input.Get(), sourceInfo))
            return GetLastError();
    }
    if (m_error != ERROR_SUCCESS)
        return m_error;
    wchar_t temporary[kTextSize];
    if (!TemporarySibling(m_path, temporary, kTextSize))
        return ERROR_FILENAME_EXCED_RANGE;

    ScopedHandle output;
    DWORD error = ERROR_SUCCESS;
    {
        InstalledFile installed;
        error = LookAtInstalled(m_path, installed);
        if (error != ERROR_SUCCESS)
            return error;
        error = CreateTemporary(temporary, [&] {
            output.Reset(CreateFileW(temporary,
                                     GENERIC_WRITE | FILE_READ_ATTRIBUTES | DELETE | READ_CONTROL | WRITE_DAC |
                                         WRITE_OWNER,
                                     0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                     nullptr));
            return output.Valid() ? static_cast<DWORD>(ERROR_SUCCESS) : GetLastError();
        });
        if (IsExistsError(error))
            return error; // not the run's own: left where it stands
        if (error == ERROR_SUCCESS)
            error = input.Valid() ? CopyAll(input.Get(), output.Get()) : WriteAll(output.Get(), source.bytes, source.size);
        // Streams first: the attributes and access list carried after them may forbid opening them.
        if (error == ERROR_SUCCESS && installed.present)
            error = CopyStreams(m_path, installed.file.Get(), temporary, output.Get());
        // The installed file's attributes, else the source's, and the source's time, as a copy has.
        const DWORD attributes = installed.present ? installed.attributes
                                 : input.Valid()   ? sourceInfo.dwFileAttributes
                                                   : 0;
        const FILETIME* written = input.Valid() ? &sourceInfo.ftLastWriteTime : nullptr;
        if (error == ERROR_SUCCESS && (attributes != 0 || written != nullptr)) {
            const DWORD settable = attributes & kSettableAttributes;
            error = SetAttributesAndTime(output.Get(), temporary, settable != 0 ? settable : FILE_ATTRIBUTE_NORMAL,
                                         written);
        }
        if (error == ERROR_SUCCESS && installed.present && installed.security.Get() != nullptr)
            error = CarrySecurity(output.Get(), installed.security.Get());
        // On disk before it is renamed into place: after a power cut the name never leads to a
        // file whose data were not written.
        if (error == ERROR_SUCCESS && !FlushFileBuffers(output.Get()))
            error = GetLastError();
    }
    if (error == ERROR_SUCCESS) {
        FinalRename rename = {output, m_held[m_count - 1], m_name, temporary, m_path};
        error = m_seams.rename(rename);
    }
    if (error != ERROR_SUCCESS) {
        output.Reset();
        RemoveTemporary(temporary);
    }
    return error;
}
