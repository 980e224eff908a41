// How far the process's peak resident memory rises above what it holds when
// the object is made. Linux restarts the peak on request; freed heap pages go
// back to the system first, so that memory the process uses again counts.
#ifndef TESTS_SUPPORT_PEAKRESIDENTGROWTH_H_
#define TESTS_SUPPORT_PEAKRESIDENTGROWTH_H_

#include <malloc.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

namespace testsupport {

class PeakResidentGrowth {
  public:
    PeakResidentGrowth() {
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";  // restarts VmHWM at VmRSS
        m_startKiB = StatusKiB("VmRSS");
    }

    // LONG_MAX where the system does not tell.
    long KiB() const {
        const long peakKiB = StatusKiB("VmHWM");
        return peakKiB < 0 || m_startKiB < 0 ? LONG_MAX : peakKiB - m_startKiB;
    }

  private:
    // A field of /proc/self/status in KiB; -1 if missing.
    static long StatusKiB(const std::string& field) {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
        }
        return -1;
    }

    long m_startKiB;
};

}  // namespace testsupport

#endif  // TESTS_SUPPORT_PEAKRESIDENTGROWTH_H_
