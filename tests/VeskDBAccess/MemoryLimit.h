// Caps the address space of the test process at what it maps now plus some
// headroom, so that an allocation of gigabytes fails at once instead of
// claiming the machine's memory; the old limit comes back when it goes.
// AddressSanitizer maps terabytes of shadow memory and aborts where an
// allocation fails, so under it nothing is capped and Active() is false.
#ifndef TESTS_VESKDBACCESS_MEMORYLIMIT_H_
#define TESTS_VESKDBACCESS_MEMORYLIMIT_H_

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>

#if defined(__SANITIZE_ADDRESS__)
#define VESKDBA_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESKDBA_TEST_ASAN 1
#endif
#endif

class MemoryLimit {
  public:
    explicit MemoryLimit(std::size_t headroom) {
#ifndef VESKDBA_TEST_ASAN
        std::size_t pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        EXPECT_GT(pages, 0u);
        EXPECT_EQ(::getrlimit(RLIMIT_AS, &m_saved), 0);
        rlimit capped = m_saved;
        capped.rlim_cur = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + headroom;
        if (capped.rlim_cur > capped.rlim_max) capped.rlim_cur = capped.rlim_max;
        m_active = pages > 0 && ::setrlimit(RLIMIT_AS, &capped) == 0;
        EXPECT_TRUE(m_active);
#else
        (void)headroom;
#endif
    }
    ~MemoryLimit() {
        if (m_active) {
            EXPECT_EQ(::setrlimit(RLIMIT_AS, &m_saved), 0);
        }
    }
    MemoryLimit(const MemoryLimit&) = delete;
    MemoryLimit& operator=(const MemoryLimit&) = delete;

    bool Active() const { return m_active; }

  private:
    rlimit m_saved = {};
    bool m_active = false;
};

#endif  // TESTS_VESKDBACCESS_MEMORYLIMIT_H_
