/*
 * Drives platform::ReplacementFile through Create, Write, Sync and Replace, and also cuts that
 * sequence short or makes a step fail. The target's contents and a listing of its folder are then
 * compared with what should be there, so a leftover working file shows as an extra name. The inner
 * blocks matter: a file's clean-up and the release of its lock happen in its destructor, and the
 * checks after a block rely on that.
 */
#include "platform/ReplacementFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "FileSizeLimit.h"
#include "TempDir.h"
#include "platform/CFile.h"

namespace {

class ReplacementFileTest : public TempDirTest {
  protected:
    // Lists the top level only, dot files included, so a hidden leftover is seen too.
    std::set<std::string> Entries() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Dir())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }
};

TEST_F(ReplacementFileTest, TakesTheTargetsPlaceOnlyWhenReplacing) {
    const std::string target = PathOf("target.bin");
    std::ofstream(target) << "old";
    platform::ReplacementFile file;
    ASSERT_TRUE(file.Create(target.c_str()));
    ASSERT_TRUE(file.Write("new bytes", 9));
    EXPECT_EQ(ReadFile(target), "old");
    ASSERT_TRUE(file.Sync());
    // Sync closes the file to further writes: bytes added now would reach the target without
    // having been synchronised.
    EXPECT_FALSE(file.Write("more", 4));
    EXPECT_EQ(ReadFile(target), "old");
    ASSERT_TRUE(file.Replace());
    EXPECT_EQ(ReadFile(target), "new bytes");
    struct stat info;
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The mask drops the file type and keeps the permission bits. The 0600 belongs to the new
    // file, whatever mode the umask gave the old one.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(Entries(), std::set<std::string>({"target.bin"}));
}

TEST_F(ReplacementFileTest, AFileGivenUpOrRefusedLeavesNothingBehind) {
    const std::string target = PathOf("target.bin");
    std::ofstream(target) << "old";
    {
        platform::ReplacementFile unsynced;
        ASSERT_TRUE(unsynced.Create(target.c_str()));
        ASSERT_TRUE(unsynced.Write("new", 3));
        EXPECT_FALSE(unsynced.Replace()) << "not synchronised";
        // The first file still holds its lock here, although its Replace was refused. The lock
        // goes at the end of the block, and the next Create on this target needs that.
        platform::ReplacementFile second;
        EXPECT_FALSE(second.Create(target.c_str())) << "the target is locked while replaced";
    }
    {
        platform::ReplacementFile synced;
        ASSERT_TRUE(synced.Create(target.c_str()));
        ASSERT_TRUE(synced.Sync());
    }
    {
        CFile holder;
        ASSERT_TRUE(holder.Open(target.c_str(), CFile::modeRead | CFile::shareDenyWrite));
        platform::ReplacementFile locked;
        EXPECT_FALSE(locked.Create(target.c_str()));
    }
    platform::ReplacementFile missingFolder;
    EXPECT_FALSE(missingFolder.Create(PathOf("no/such/target.bin").c_str()));
    platform::ReplacementFile noName;
    EXPECT_FALSE(noName.Create(""));
    ASSERT_EQ(::mkdir(PathOf("folder").c_str(), 0700), 0);
    {
        platform::ReplacementFile overAFolder;
        // Create accepts an existing folder as the target; the refusal comes at Replace, because a
        // file cannot be renamed over a folder.
        ASSERT_TRUE(overAFolder.Create(PathOf("folder").c_str()));
        ASSERT_TRUE(overAFolder.Sync());
        EXPECT_FALSE(overAFolder.Replace());
    }
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(Entries(), std::set<std::string>({"target.bin", "folder"}));
}

// The folder is the one the target named at Create: renamed, and another put
// in its place, it still receives the file, and nothing is created in, or
// removed from, the new one.
TEST_F(ReplacementFileTest, AFolderSwappedMeanwhileKeepsTheFileAndItsCleanUp) {
    const std::string folder = PathOf("folder");
    const std::string moved = PathOf("moved");
    const std::string target = folder + "/target.bin";
    const auto names = [](const std::string& dir) {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            found.insert(entry.path().filename().string());
        }
        return found;
    };
    // The first round gives the file up and the second puts it in place, so both the clean-up and
    // the rename are shown to follow the moved folder.
    for (const bool replaces : {false, true}) {
        SCOPED_TRACE(replaces);
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        {
            platform::ReplacementFile file;
            ASSERT_TRUE(file.Create(target.c_str()));
            ASSERT_TRUE(file.Write("new", 3));
            ASSERT_EQ(::rename(folder.c_str(), moved.c_str()), 0);
            ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
            // Lies where a clean-up that looked the folder up again by its path would go, and has
            // to survive both rounds.
            std::ofstream(folder + "/.partial-decoy") << "decoy";
            if (replaces) {
                ASSERT_TRUE(file.Sync());
                EXPECT_TRUE(file.Replace());
            }
        }
        EXPECT_EQ(names(folder), std::set<std::string>({".partial-decoy"}));
        EXPECT_EQ(names(moved),
                  replaces ? std::set<std::string>({"target.bin"}) : std::set<std::string>());
        if (replaces) {
            EXPECT_EQ(ReadFile(moved + "/target.bin"), "new");
        }
        // Both names must be free again, or mkdir and rename would fail in the second round.
        std::filesystem::remove_all(folder);
        std::filesystem::remove_all(moved);
    }
}

// Each refusal says why in errno.
TEST_F(ReplacementFileTest, ARefusedCreateLeavesTheReasonInErrno) {
    std::ofstream(PathOf("file")) << "x";
    const struct {
        std::string target;
        int error;
    } cases[] = {
        {PathOf("missing/target.bin"), ENOENT},
        {PathOf("file/target.bin"), ENOTDIR},
        {"/proc/self/comm", ENOENT},  // no file can be made beside it, even by root
        {PathOf("folder/"), EISDIR},
        {"", EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        platform::ReplacementFile file;
        // Cleared so that an error left by the previous case cannot pass for this one's.
        errno = 0;
        EXPECT_FALSE(file.Create(c.target.c_str()));
        EXPECT_EQ(errno, c.error) << std::strerror(errno);
    }
}

// Writes are buffered, so a full disk may show only at a later write or at
// Sync; from the first failure on, nothing can make the file replace the
// target. A file size limit stands in for the full disk.
TEST_F(ReplacementFileTest, AFailedWriteFailsEverythingAfterIt) {
    const std::string target = PathOf("target.bin");
    std::ofstream(target) << "old";
    {
        FileSizeLimit limit(64 * 1024);
        platform::ReplacementFile file;
        ASSERT_TRUE(file.Create(target.c_str()));
        const std::vector<char> piece(2048, 'x');
        int failedAt = -1;
        // The limit holds 32 pieces of 2048 bytes, so the piece at index 32 is the first that
        // cannot fit. Buffering may delay the failure, and 150 pieces, 307200 bytes, leave room
        // for that.
        for (int i = 0; i < 150 && failedAt < 0; ++i) {
            if (!file.Write(piece.data(), piece.size())) failedAt = i;
        }
        EXPECT_GE(failedAt, 0) << "300 KiB passed a limit of 64 KiB";
        // Even a single byte, which a buffer could take, is refused once a write has failed.
        EXPECT_FALSE(file.Write(piece.data(), 1));
        EXPECT_FALSE(file.Sync());
        EXPECT_FALSE(file.Replace());
    }
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(Entries(), std::set<std::string>({"target.bin"}));
}

}  // namespace
