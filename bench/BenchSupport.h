// What every benchmark here needs: owning references to the libraries'
// objects, a stop on the first failed step, a temporary directory for its
// database, and the times of its passes for ratios against a baseline
// measured in the same run.
#ifndef BENCH_BENCHSUPPORT_H_
#define BENCH_BENCHSUPPORT_H_

#include <stdlib.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace bench {

// How the benchmark names itself in a failure message; each defines it.
extern const char kBenchmarkName[];

template <class T>
struct Releaser {
    void operator()(T* object) const { object->Release(); }
};
template <class T>
using Ref = std::unique_ptr<T, Releaser<T>>;

// A figure from a failed step means nothing: the run stops there.
inline void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "%s: %s failed\n", kBenchmarkName, what);
    std::exit(1);
}

// A fresh directory under the system's temporary directory, removed with
// everything in it when it goes.
class TempDirectory {
  public:
    explicit TempDirectory(const std::string& prefix) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
        Check(mkdtemp(&pattern[0]) != nullptr, "mkdtemp");
        m_path = pattern;
    }
    ~TempDirectory() { std::filesystem::remove_all(m_path); }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    std::string PathOf(const std::string& name) const { return (m_path / name).string(); }

  private:
    std::filesystem::path m_path;
};

// How a summary line judges a ratio against its target.
inline const char* Verdict(double ratio, double target) {
    return ratio <= target ? "ok" : "SLOWER THAN TARGET";
}

// The console report, keeping the real time of every pass: the median of a
// repeated pass, else its one run.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.aggregate_name.empty() || run.aggregate_name == "median") {
                m_times[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
    }

    // The time of `measured` over that of `baseline`; false unless both ran
    // and the baseline took any time.
    bool Ratio(const std::string& measured, const std::string& baseline, double& ratio) const {
        const auto m = m_times.find(measured);
        const auto b = m_times.find(baseline);
        if (m == m_times.end() || b == m_times.end() || b->second == 0) return false;
        ratio = m->second / b->second;
        return true;
    }

    // The time of `pass` in its unit; false unless it ran.
    bool Time(const std::string& pass, double& time) const {
        const auto found = m_times.find(pass);
        if (found == m_times.end()) return false;
        time = found->second;
        return true;
    }

    // A summary line: the time of `measured` over that of `floor`, against the
    // most it may be; nothing unless both ran.
    void PrintTimeRatio(const char* what, const std::string& measured, const std::string& floor,
                        double most) const {
        double ratio = 0;
        if (!Ratio(measured, floor, ratio)) return;
        std::printf("  %-44s %6.2fx (goal at most %.2gx) %s\n", what, ratio, most,
                    Verdict(ratio, most));
    }
    // A summary line: the speed of `measured` as a share of the speed of
    // `floor` (the floor's time over its time), against the least it may be.
    void PrintSpeedShare(const char* what, const std::string& measured, const std::string& floor,
                         double least) const {
        double share = 0;
        if (!Ratio(floor, measured, share) || share == 0) return;
        std::printf("  %-44s %6.0f%% (goal at least %.0f%%) %s\n", what, 100 * share, 100 * least,
                    Verdict(1 / share, 1 / least));
    }

  private:
    std::map<std::string, double> m_times;
};

}  // namespace bench

#endif  // BENCH_BENCHSUPPORT_H_
