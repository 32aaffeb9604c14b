// Links planted where a run writes: a file of someone else's with a second name (a hard link),
// and a folder that is a link to another folder.
#pragma once

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

// A file of someone else's, outside the folders a run writes, with a second name (a hard link)
// planted where the run will write. Its bytes and attributes must come out of a run as they
// went in.
class PlantedLink {
public:
    explicit PlantedLink(const std::wstring& link, DWORD attributes = FILE_ATTRIBUTE_NORMAL)
        : m_path(m_dir.Path() + L"bystander.dat")
    {
        EXPECT_TRUE(WriteBytes(m_path, Bytes()));
        EXPECT_TRUE(CreateHardLinkW(link.c_str(), m_path.c_str(), nullptr)) << GetLastError();
        EXPECT_TRUE(SetFileAttributesW(m_path.c_str(), attributes));
        m_attributes = GetFileAttributesW(m_path.c_str()); // as the file system keeps them
    }
    ~PlantedLink() { SetFileAttributesW(m_path.c_str(), FILE_ATTRIBUTE_NORMAL); }
    PlantedLink(const PlantedLink&) = delete;
    PlantedLink& operator=(const PlantedLink&) = delete;

    static std::string Bytes() { return "a bystander's own bytes"; }

    void ExpectUntouched() const
    {
        EXPECT_EQ(Bytes(), ReadBytes(m_path));
        EXPECT_EQ(m_attributes, GetFileAttributesW(m_path.c_str()));
    }

private:
    TempDir m_dir{L"by"};
    std::wstring m_path;
    DWORD m_attributes = 0;
};

// A folder link as a user makes one: under Wine a Unix symbolic link to a folder, which Wine
// shows as a folder that is a reparse point. Wine's CreateSymbolicLinkW makes nothing, so /bin/ln
// makes it; Wine starts a Unix program without a handle to wait on, so the link is watched for
// until it is there. Removed (the link, never what it leads to) when the object goes; a test
// removes it before the folder that holds it. Throws std::runtime_error when it cannot be made.
class FolderLink {
public:
    FolderLink(const std::wstring& link, const std::wstring& target);
    ~FolderLink();
    FolderLink(const FolderLink&) = delete;
    FolderLink& operator=(const FolderLink&) = delete;

private:
    std::wstring m_link;
};

// Who may add, remove and rename entries of a folder: everyone (under Wine, mode 0777), or only
// its owner and the system (mode 0755). False when it cannot be set.
bool SetFolderWriters(const std::wstring& folder, bool everyone);

} // namespace testsupport
