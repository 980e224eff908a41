// A file-size limit for the whole process, as `ulimit -f` sets it, with
// SIGXFSZ ignored so that a write beyond it fails with EFBIG instead of
// ending the process; both are as they were once it goes.
#ifndef TESTS_PLATFORM_FILESIZELIMIT_H_
#define TESTS_PLATFORM_FILESIZELIMIT_H_

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) : m_oldHandler(std::signal(SIGXFSZ, SIG_IGN)) {
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &m_saved), 0);
        rlimit limited = m_saved;
        limited.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    ~FileSizeLimit() {
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &m_saved), 0);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    void (*m_oldHandler)(int);
    rlimit m_saved{};
};

#endif  // TESTS_PLATFORM_FILESIZELIMIT_H_
