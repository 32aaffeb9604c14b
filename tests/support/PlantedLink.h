// A file of someone else's, outside the folders a run writes, with a second name (a hard link)
// planted where the run will write. Its bytes and attributes must come out of a run as they
// went in.
#pragma once

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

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

} // namespace testsupport
