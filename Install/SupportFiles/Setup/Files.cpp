#include "Files.h"

#include "Text.h"

void ClearFileAttributes(const wchar_t* path, DWORD cleared)
{
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & cleared) != 0)
        SetFileAttributesW(path, attributes & ~cleared);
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
    SetFileAttributesW(temporary, FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(temporary);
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
    // A temporary left by an interrupted run goes first.
    RemoveTemporary(temporary);
    if (!CopyFileW(source, temporary, FALSE)) {
        const DWORD error = GetLastError();
        RemoveTemporary(temporary); // a full disk leaves a partial copy
        return error;
    }
    // A rename within the folder: the destination is either the old file or the whole new
    // one, and it takes the copy's (the source's) attributes.
    if (!MoveFileExW(temporary, destination, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        RemoveTemporary(temporary);
        return error;
    }
    return ERROR_SUCCESS;
}
