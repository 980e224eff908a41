/*
 * Exercises CFile on real files in the directory that the TempDirTest fixture provides, and on
 * /dev/full for a disk without space. The outcome is judged by reading the file back, by the
 * result of Open or by the CFileException thrown. Open reports failure through its return value,
 * whereas Write and Flush throw.
 */
#include "platform/CFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "TempDir.h"

namespace {

using CFileTest = TempDirTest;

TEST_F(CFileTest, CreateTruncatesAndWritesEveryByte) {
    const std::string path = PathOf("out.bin");
    std::ofstream(path) << "previous, longer content";
    CFile file;
    ASSERT_TRUE(
        file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive));
    EXPECT_TRUE(file.IsOpen());
    std::string data(100000, 'z');
    // A zero byte at the front shows that Write goes by the count and not by a terminator.
    data[0] = '\0';
    file.Write(data.data(), static_cast<UINT>(data.size()));
    file.Flush();
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(ReadFile(path), data);
}

TEST_F(CFileTest, AFullDiskThrowsCFileException) {
    CFile file;
    ASSERT_TRUE(file.Open("/dev/full", CFile::modeWrite));
    const char data[4096] = {};
    try {
        file.Write(data, sizeof(data));
        FAIL() << "a write to a full device must throw";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_lOsError, ENOSPC);
    }
}

TEST_F(CFileTest, OpenFailsWithoutTouchingALockedFile) {
    const std::string path = PathOf("locked.bin");
    std::ofstream(path) << "in use";
    CFile holder;
    ASSERT_TRUE(holder.Open(path.c_str(), CFile::modeRead | CFile::shareDenyWrite));
    CFile second;
    EXPECT_FALSE(
        second.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive));
    // modeCreate would empty the file, so the share check has to come before any truncation.
    EXPECT_EQ(ReadFile(path), "in use");
    EXPECT_FALSE(second.Open(PathOf("no/dir/file").c_str(), CFile::modeCreate | CFile::modeWrite));
    EXPECT_FALSE(holder.Open(path.c_str(), CFile::modeRead)) << "already open";
}

TEST_F(CFileTest, WritingAClosedFileThrows) {
    CFile file;
    EXPECT_THROW(file.Write("x", 1), CFileException);
    EXPECT_THROW(file.Flush(), CFileException);
    EXPECT_NO_THROW(file.Close());
}

}  // namespace
