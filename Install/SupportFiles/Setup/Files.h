// Writing files where other users may have prepared the ground. Setup runs elevated, often as
// the local system account whose temporary folder every user can write to, and deploys into
// folders users may write to: a link planted at a path the run writes must never redirect
// the write to a file the planter could not change.
#pragma once

#include "Handles.h"
#include "Text.h"

// The attributes that keep a file from being overwritten.
const DWORD kBlockingAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;

// A file opened without following a reparse point is the run's own to write only when it is
// no reparse point (a symbolic link or junction), a file on disk (no device or pipe), and has
// no other name (a hard link shares its content and attributes with its target).
bool IsPlainSingleFile(const BY_HANDLE_FILE_INFORMATION& info, DWORD fileType);

// What the checks read of an open file: its attributes, times, size and link count (the volume
// serial number and file index are left 0 where the system gives them apart).
bool ReadFileFacts(HANDLE file, BY_HANDLE_FILE_INFORMATION& info);

// Opens path for writing: replacing what it holds, or appending to it. A missing file is
// created. Others may read it meanwhile; a replacing open lets no other open write it (that one
// fails with a sharing violation), appending opens share it with each other. A file that is
// not plain and single (above) is refused before anything is truncated or written, and so is a
// hidden or system file that a replacing open would refuse. Returns INVALID_HANDLE_VALUE when
// refused or not opened.
HANDLE OpenPlainFileForWriting(const wchar_t* path, bool append);

// Clears these of an existing file's attributes and keeps its others: read-only alone lets a
// file be written, read-only and hidden let it be overwritten by a copy. The attributes of a
// file that is not plain and single are left alone: they are its target's too.
void ClearFileAttributes(const wchar_t* path, DWORD cleared = kBlockingAttributes);

// ---- Replacing an installed file ----------------------------------------------------------

// Whether a link (a folder that is a reparse point: a junction, a symbolic link, a mounted
// volume) is one a standard user could have made: the folder it stands in lets someone other
// than the administrators, the system, TrustedInstaller or runUser add, remove or re-permit
// its entries (a null access list lets everyone), or the link's owner is none of those. Such a
// link may lead anywhere and is not written through; any other is an administrator's.
bool IsStandardUsersLink(const ACL* folderDacl, PSID linkOwner, PSID runUser);

// The last step of a replacement, with everything it may use: the complete, flushed temporary
// (opened with delete access), the held folder both names are in, the destination's bare name,
// and both full paths.
struct FinalRename {
    ScopedHandle& temporary;
    HANDLE folder;
    const wchar_t* name;
    const wchar_t* temporaryPath;
    const wchar_t* destinationPath;
};

// Puts the temporary in the destination's place in one rename that replaces what stands there:
// through the temporary's own handle where the system can (SetFileInformationByHandle), else by
// name (MoveFileExW, which needs the handle closed first). Returns 0, or the Windows error.
DWORD RenameIntoPlace(FinalRename& rename);

// The two edges of a replacement that a test replaces, as Wine cannot show them: who owns a
// link (Wine has one user, who owns every file), and the final rename (to fail it as Windows
// can).
struct ReplacementSeams {
    // Copies the owner of a held link into owner; false when it cannot be read.
    bool (*linkOwner)(HANDLE link, BYTE (&owner)[SECURITY_MAX_SID_SIZE]);
    DWORD (*rename)(FinalRename& rename);
};

// What a replacement writes: the bytes of a file, or bytes in memory.
struct ReplacementSource {
    const wchar_t* path;
    const BYTE* bytes;
    size_t size;

    static ReplacementSource File(const wchar_t* path)
    {
        const ReplacementSource source = {path, nullptr, 0};
        return source;
    }
    static ReplacementSource Bytes(const BYTE* bytes, size_t size)
    {
        const ReplacementSource source = {nullptr, bytes, size};
        return source;
    }
};

// The one way an installed file is written. Hold judges and holds the destination's folders;
// then the file's attributes may be cleared and the file replaced, through the held folders
// and never through a link a standard user could have made.
//
// Hold turns the destination into a full path first (GetFullPathNameW: '/' becomes '\', '.'
// and '..' are resolved) and looks for its trusted root: the deepest of the roots it lies
// below, compared component by component, letter case ignored; below none of them, its
// volume's root. The root is trusted as it is. Every folder below it, down to the
// destination's own, is opened without following a link and held until the object goes: it
// cannot be renamed, removed or swapped for a link meanwhile, so the paths below it name what
// was judged. A folder that is a link is judged by IsStandardUsersLink; a standard user's is
// refused and nothing is written, an administrator's is followed and its target held too.
//
// Replace writes the source into a temporary "<name>.new~" beside the destination, created
// afresh (a leftover is removed and creation tried once more; what stands there then fails
// the replacement), flushes it, and renames it over the destination in one step: the
// destination is either the old file or the whole new one. An installed file (one of its own:
// no link, no second name) hands the new one its security descriptor (owner where it may be
// set), attributes and named streams; a file not yet installed gets the source's attributes
// and time, as a plain copy gives. A failure leaves the installed file as it was and removes
// the temporary.
class FileReplacement {
public:
    // Without seams, the system's own: the owner its security descriptor names, RenameIntoPlace.
    explicit FileReplacement(const ReplacementSeams* seams = nullptr);
    // Seams for what follows; null for the system's own.
    void UseSeams(const ReplacementSeams* seams);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Judges and holds the folders of destination below the trusted root chosen among roots
    // (empty ones are skipped). A destination that is empty or does not fit is not held. A
    // destination in the folder held already, below the same root, keeps that chain: it has
    // been held, unchanged, since it was judged.
    void Hold(const wchar_t* destination, const wchar_t* const* roots, size_t rootCount);
    template <size_t N> void Hold(const wchar_t* destination, const wchar_t* const (&roots)[N])
    {
        Hold(destination, roots, N);
    }
    // Holds destination's own folder, trusted as the root: a file written where a user said.
    void HoldOwnFolder(const wchar_t* destination);

    // A link a standard user could have made stands below the root: the first such folder.
    bool Refused() const { return m_refused[0] != L'\0'; }
    const wchar_t* RefusedFolder() const { return m_refused; }

    // Clears these of the held destination's attributes (see ClearFileAttributes).
    void ClearAttributes(DWORD cleared = kBlockingAttributes);
    // Creates the destination's own folder, one level below the held chain. Hold again before
    // writing into it: the new folder is judged as the others. Returns 0, or the Windows error.
    DWORD CreateFolder();
    // Replaces the held destination with source. Returns 0, or the Windows error that made it
    // fail (the source's reason when it cannot be read; ERROR_PATH_NOT_FOUND when the
    // destination's folder is missing; ERROR_FILE_EXISTS when something took the temporary's
    // place; ERROR_ACCESS_DENIED when the destination was refused).
    DWORD Replace(const ReplacementSource& source);

private:
    void Release();
    void HoldFrom(const wchar_t* path, size_t nameOffset, size_t rootLength, DWORD error);
    void HoldBelow(size_t rootLength);
    bool HoldFolder(const wchar_t* folder);
    bool Keep(HANDLE handle);
    bool CouldStandardUserHaveMade(HANDLE folder, HANDLE link) const;

    ReplacementSeams m_seams;
    DWORD m_error;           // why the chain is not held; 0 when it is
    wchar_t m_path[kTextSize];
    const wchar_t* m_name;   // the bare name within m_path
    wchar_t m_refused[kTextSize];
    size_t m_rootLength;     // the length of m_path's trusted root
    size_t m_count;
    // The chain: the root, each folder below it and each link's target; at most one handle
    // for each two characters of the path, and the root's.
    HANDLE m_held[kTextSize];
};
