#pragma once

#include <windows.h>

// The attributes that keep a file from being overwritten.
const DWORD kBlockingAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;

// Clears these of an existing file's attributes and keeps its others: read-only alone lets a
// file be written, read-only and hidden let it be overwritten by a copy.
void ClearFileAttributes(const wchar_t* path, DWORD cleared = kBlockingAttributes);

// Copies source over destination without ever destroying destination: the copy goes to
// a temporary file beside it and takes its place only when complete. On failure the
// temporary is removed and destination is exactly as it was. The result ends with the
// source's attributes, as a plain copy would. Returns 0, or the Windows error that made
// it fail (ERROR_PATH_NOT_FOUND when the destination's folder is missing).
DWORD CopyFileSafely(const wchar_t* source, const wchar_t* destination);

// The temporary file that stands beside path while it is being replaced; false when
// the name does not fit.
bool TemporarySibling(const wchar_t* path, wchar_t* temporary, size_t temporarySize);

// Removes a temporary left by a failed replacement, read-only or not.
void RemoveTemporary(const wchar_t* temporary);
