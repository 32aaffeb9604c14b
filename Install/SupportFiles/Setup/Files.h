#pragma once

#include <windows.h>

// Clears the read-only and hidden attributes of an existing file, keeping its others,
// so that it can be overwritten.
void MakeWritable(const wchar_t* path);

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
