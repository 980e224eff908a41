// A fresh directory under the system's temporary directory, removed with
// everything in it when the fixture ends, and a reader for the files in it.
#ifndef TESTS_PLATFORM_TEMPDIR_H_
#define TESTS_PLATFORM_TEMPDIR_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class TempDirTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "veskdba-XXXXXX").string();
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        m_dir = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    const std::filesystem::path& Dir() const { return m_dir; }
    std::string PathOf(const std::string& name) const { return (m_dir / name).string(); }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

  private:
    std::filesystem::path m_dir;
};

#endif  // TESTS_PLATFORM_TEMPDIR_H_
