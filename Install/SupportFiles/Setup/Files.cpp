#include "Files.h"

#include "Handles.h"

bool IsPlainSingleFile(const BY_HANDLE_FILE_INFORMATION& info, DWORD fileType)
{
    return (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && fileType == FILE_TYPE_DISK &&
           info.nNumberOfLinks <= 1;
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
    if (!GetFileInformationByHandle(file.Get(), &info) || !IsPlainSingleFile(info, GetFileType(file.Get())))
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
    if (!file.Valid() || !GetFileInformationByHandle(file.Get(), &info) ||
        !IsPlainSingleFile(info, GetFileType(file.Get())))
        return;
    SetFileAttributesW(path, info.dwFileAttributes & ~cleared);
}

bool FindRedirectedFolder(const wchar_t* root, const wchar_t* path, wchar_t (&found)[kTextSize],
                          DWORD(WINAPI* attributesOf)(LPCWSTR))
{
    const size_t rootLength = wcslen(root);
    if (wcsncmp(path, root, rootLength) != 0)
        return false;
    // Each folder below the root, down to the file's own; the file itself is replaced by a
    // rename, which never follows it.
    for (const wchar_t* separator = wcschr(path + rootLength, L'\\'); separator != nullptr;
         separator = wcschr(separator + 1, L'\\')) {
        const size_t length = static_cast<size_t>(separator - path);
        if (length == 0 || length >= kTextSize || path[length - 1] == L'\\')
            continue;
        wchar_t folder[kTextSize] = {};
        CopyMemory(folder, path, length * sizeof(wchar_t));
        const DWORD attributes = attributesOf(folder);
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return false; // nothing below a missing folder can redirect
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            TextCopy(found, folder);
            return true;
        }
    }
    return false;
}

bool TemporarySibling(const wchar_t* path, wchar_t* temporary, size_t temporarySize)
{
    const bool fits = TextCopy(temporary, temporarySize, path) && TextAppend(temporary, temporarySize, L".new~");
    if (!fits && temporarySize != 0)
        temporary[0] = L'\0';
    return fits;
}

void RemoveTemporary(const wchar_t* temporary)
{
    if (DeleteFileW(temporary) || GetLastError() != ERROR_ACCESS_DENIED)
        return;
    // A read-only temporary (the copy of a file from a disc) is made writable first.
    ClearFileAttributes(temporary, FILE_ATTRIBUTE_READONLY);
    DeleteFileW(temporary);
}

namespace {

bool IsExistsError(DWORD error)
{
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

// Creates the temporary afresh through create, which fails with an "exists" error where
// something stands at its name. A temporary left by an interrupted run is removed, and the
// creation tried once more; whatever stands there then was put there by someone else, and is
// neither written through nor removed. Any other failure removes the temporary's remains.
// (Creating first spares a look for a name that is not there: a slow one in a folder of
// many files.)
template <class Create> DWORD CreateTemporary(const wchar_t* temporary, Create create)
{
    DWORD error = create();
    if (IsExistsError(error)) {
        RemoveTemporary(temporary);
        error = create();
        if (IsExistsError(error))
            return error;
    }
    if (error != ERROR_SUCCESS)
        RemoveTemporary(temporary); // a full disk leaves a partial file
    return error;
}

// All of bytes into a new file at path, created afresh; one that did not get all of them is
// left for the caller to remove.
DWORD WriteNewFile(const wchar_t* path, const BYTE* bytes, size_t size)
{
    ScopedHandle file(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid())
        return GetLastError();
    while (size != 0) {
        const DWORD chunk = size > 0x100000 ? 0x100000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(file.Get(), bytes, chunk, &written, nullptr))
            return GetLastError();
        if (written != chunk)
            return ERROR_WRITE_FAULT;
        bytes += chunk;
        size -= chunk;
    }
    return FlushFileBuffers(file.Get()) ? ERROR_SUCCESS : GetLastError();
}

} // namespace

DWORD WriteTemporary(const wchar_t* temporary, const BYTE* bytes, size_t size)
{
    return CreateTemporary(temporary, [&] { return WriteNewFile(temporary, bytes, size); });
}

DWORD CopyFileSafely(const wchar_t* source, const wchar_t* destination)
{
    // No destination is no path at all, as a plain copy would say; a temporary beside
    // it would land in the current folder.
    if (destination[0] == L'\0')
        return ERROR_PATH_NOT_FOUND;
    wchar_t temporary[kTextSize] = {};
    if (!TemporarySibling(destination, temporary, kTextSize))
        return ERROR_FILENAME_EXCED_RANGE;
    const DWORD error = CreateTemporary(temporary, [&] {
        return CopyFileW(source, temporary, TRUE) ? static_cast<DWORD>(ERROR_SUCCESS) : GetLastError();
    });
    if (error != ERROR_SUCCESS)
        return error;
    return ReplaceWithTemporary(temporary, destination);
}

DWORD ReplaceWithTemporary(const wchar_t* temporary, const wchar_t* destination)
{
    // A rename within the folder: the destination is either the old file or the whole new
    // one, and it takes the temporary's attributes. A link at the destination's name is
    // replaced, not followed.
    if (MoveFileExW(temporary, destination, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return ERROR_SUCCESS;
    const DWORD error = GetLastError();
    RemoveTemporary(temporary);
    return error;
}

DWORD WriteFileSafely(const wchar_t* destination, const BYTE* bytes, size_t size)
{
    if (destination[0] == L'\0')
        return ERROR_PATH_NOT_FOUND;
    wchar_t temporary[kTextSize] = {};
    if (!TemporarySibling(destination, temporary, kTextSize))
        return ERROR_FILENAME_EXCED_RANGE;
    const DWORD error = WriteTemporary(temporary, bytes, size);
    return error != ERROR_SUCCESS ? error : ReplaceWithTemporary(temporary, destination);
}
