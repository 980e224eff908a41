// What one writer of the soak saw: the outcome of every row it tried, by the
// row's number, and how its failures went.
#ifndef TESTS_SOAK_WRITERLOG_H_
#define TESTS_SOAK_WRITERLOG_H_

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace soak {

using Clock = std::chrono::steady_clock;

enum class Outcome : unsigned char {
    kAcknowledged,  // Commit succeeded
    kInDoubt,       // Commit failed: the server may have committed it
    kRolledBack,    // a step before Commit failed: never committed
};

// The failures of one step with one code, and the first one's message.
struct FailureCount {
    unsigned long count = 0;
    std::string firstMessage;
};

struct WriterLog {
    std::vector<Outcome> outcomes;  // by row number, from 0
    unsigned long acknowledgedOnPrimary = 0;
    unsigned long acknowledgedOnPromoted = 0;
    std::optional<Clock::time_point> firstAcknowledgedOnPromoted;
    std::map<std::string, FailureCount> failures;  // by "step code"
};

}  // namespace soak

#endif  // TESTS_SOAK_WRITERLOG_H_
