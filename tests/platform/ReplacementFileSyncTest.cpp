// What reaches the disk, and when: this file takes the place of the C
// library's fsync for the whole test binary, noting each call before it
// passes it on.
#include <dlfcn.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TempDir.h"
#include "platform/ReplacementFile.h"

namespace {

// One fsync: whether of a folder, and what the watched target held then.
struct SyncCall {
    bool folder;
    std::string target;
};

const std::string* g_watched = nullptr;
std::vector<SyncCall> g_calls;

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int fsync(int fd) {
    using Fsync = int (*)(int);
    static const auto real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
    if (g_watched != nullptr) {
        struct stat info;
        const bool folder = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
        g_calls.push_back({folder, Contents(*g_watched)});
    }
    return real(fd);
}

namespace {

class ReplacementFileSync : public TempDirTest {
  protected:
    void TearDown() override {
        g_watched = nullptr;
        TempDirTest::TearDown();
    }
};

// The file reaches the disk before it takes the name, and the folder, which
// then holds the rename, after.
TEST_F(ReplacementFileSync, TheFolderIsSyncedAfterTheRename) {
    const std::string target = PathOf("target.bin");
    { std::ofstream(target) << "old"; }
    g_calls.clear();
    g_watched = &target;
    platform::ReplacementFile file;
    ASSERT_TRUE(file.Create(target.c_str()));
    ASSERT_TRUE(file.Write("new", 3));
    ASSERT_TRUE(file.Sync());
    ASSERT_TRUE(file.Replace());
    g_watched = nullptr;
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_FALSE(g_calls[0].folder);
    EXPECT_EQ(g_calls[0].target, "old");
    EXPECT_TRUE(g_calls[1].folder);
    EXPECT_EQ(g_calls[1].target, "new");
}

}  // namespace
