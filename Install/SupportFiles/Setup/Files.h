// Writing files where other users may have prepared the ground. Setup runs elevated, often as
// the local system account whose temporary folder every user can write to, and deploys into
// folders users may write to: a link planted at a path the run writes must never redirect
// the write to a file the planter could not change.
#pragma once

#include "Text.h"

// The attributes that keep a file from being overwritten.
const DWORD kBlockingAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;

// A file opened without following a reparse point is the run's own to write only when it is
// no reparse point (a symbolic link or junction), a file on disk (no device or pipe), and has
// no other name (a hard link shares its content and attributes with its target).
bool IsPlainSingleFile(const BY_HANDLE_FILE_INFORMATION& info, DWORD fileType);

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

// The first folder of path below root (root itself is trusted) that is a reparse point,
// copied into found; false when there is none. attributesOf reads a folder's attributes.
bool FindRedirectedFolder(const wchar_t* root, const wchar_t* path, wchar_t (&found)[kTextSize],
                          DWORD(WINAPI* attributesOf)(LPCWSTR) = GetFileAttributesW);

// Copies source over destination without ever destroying destination: the copy goes to
// a temporary file beside it, created afresh (never through something already standing
// there), and takes its place only when complete. On failure a temporary of its own is
// removed and destination is exactly as it was. The result ends with the source's
// attributes, as a plain copy would. Returns 0, or the Windows error that made it fail
// (ERROR_PATH_NOT_FOUND when the destination's folder is missing, ERROR_FILE_EXISTS when
// something took the temporary's place).
DWORD CopyFileSafely(const wchar_t* source, const wchar_t* destination);

// Writes bytes into the temporary path, created afresh as CopyFileSafely creates its own: a
// leftover is removed, what stays or is planted is not written through. Returns 0, or the
// Windows error that made it fail (the temporary's remains removed).
DWORD WriteTemporary(const wchar_t* temporary, const BYTE* bytes, size_t size);

// Puts a complete temporary in destination's place by a rename; on failure the temporary is
// removed and destination is as it was. Returns 0, or the Windows error.
DWORD ReplaceWithTemporary(const wchar_t* temporary, const wchar_t* destination);

// Writes bytes over destination as CopyFileSafely copies: all of it or nothing, through a
// temporary created afresh beside it. Returns 0, or the Windows error that made it fail.
DWORD WriteFileSafely(const wchar_t* destination, const BYTE* bytes, size_t size);

// The temporary file that stands beside path while it is being replaced; false when
// the name does not fit.
bool TemporarySibling(const wchar_t* path, wchar_t* temporary, size_t temporarySize);

// Removes a temporary left by a failed replacement, read-only or not. Removing a name never
// changes the file it names, whatever else links to it.
void RemoveTemporary(const wchar_t* temporary);
