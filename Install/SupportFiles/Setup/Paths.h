#pragma once

#include "Text.h"

// Appends a backslash when the text is empty or does not end in one. Returns false,
// leaving the text as it was, when the backslash does not fit (Text.h's rule).
bool AppendBackslash(wchar_t* path, size_t pathSize);

template <size_t N> bool AppendBackslash(wchar_t (&path)[N])
{
    return AppendBackslash(path, N);
}

// Joins a folder and a name with one backslash between them into dest, which may be folder
// itself. Refused as a whole when the path does not fit: false, and dest as it was.
bool JoinPath(wchar_t* dest, size_t destSize, const wchar_t* folder, const wchar_t* name);

template <size_t N> bool JoinPath(wchar_t (&dest)[N], const wchar_t* folder, const wchar_t* name)
{
    return JoinPath(dest, N, folder, name);
}

// Where a destination built below root (a folder) lands: the path as the system resolves it
// when a file is written there ("/" read as a backslash, "." dropped, ".." taking away the
// folder before it, never above the drive). leavesRoot tells whether that place lies outside
// root: neither root itself nor below it, letter case aside. False, landing empty, when either
// path cannot be resolved or does not fit.
bool ResolveLandingPlace(const wchar_t* root, const wchar_t* destination, wchar_t (&landing)[kTextSize],
                         bool& leavesRoot);

bool IsExistingFolder(const wchar_t* path);
bool IsExistingFile(const wchar_t* path);

// The patches (*.msp files) in a folder, in the order the folder search returns them: the
// first is the one a run applies. Returns how many there are; first receives the path of the
// first, or is left empty when that path does not fit.
size_t FindPatches(const wchar_t* folder, wchar_t (&first)[kTextSize]);
