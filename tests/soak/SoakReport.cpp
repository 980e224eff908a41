/*
 * Adds up the writers' logs, prints the figures of the failover and decides whether the run
 * passed. PrintReport is the entry: AddUp folds the logs into one Totals, which the printing
 * helpers and BrokenRules then read beside the timeline and the row tally. The verdict rests on
 * the list that BrokenRules returns, so a figure that it does not test, such as the commits in
 * doubt, is printed but cannot fail the run.
 */
#include "SoakReport.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

namespace soak {

namespace {

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// The first line of a message, for a report of one line.
std::string FirstLine(const std::string& message) { return message.substr(0, message.find('\n')); }

struct Totals {
    unsigned long long onPrimary = 0;
    unsigned long long onPromoted = 0;
    std::size_t writersResumed = 0;
    std::optional<Clock::time_point> firstOnPromoted;
    std::map<std::string, FailureCount> failures;
};

Totals AddUp(const std::vector<WriterLog>& logs) {
    Totals totals;
    for (const WriterLog& log : logs) {
        totals.onPrimary += log.acknowledgedOnPrimary;
        totals.onPromoted += log.acknowledgedOnPromoted;
        if (log.firstAcknowledgedOnPromoted) {
            ++totals.writersResumed;
            if (!totals.firstOnPromoted ||
                *log.firstAcknowledgedOnPromoted < *totals.firstOnPromoted) {
                totals.firstOnPromoted = log.firstAcknowledgedOnPromoted;
            }
        }
        for (const auto& [key, failure] : log.failures) {
            FailureCount& sum = totals.failures[key];
            // A count of 0 means that operator[] has just made the entry, so this must come before
            // the addition. The message kept is that of the first log in the vector with this key,
            // not the earliest in time.
            if (sum.count == 0) sum.firstMessage = failure.firstMessage;
            sum.count += failure.count;
        }
    }
    return totals;
}

void PrintRates(const Timeline& timeline, const Totals& totals) {
    const double before = Seconds(timeline.crash - timeline.start);
    std::printf("rows per second:             %.0f before the crash", totals.onPrimary / before);
    if (totals.firstOnPromoted) {
        // Counted from the first acknowledgement there, so the outage does not lower the rate:
        // 3000 rows with the first at 14 s and the stop at 20 s give 500 per second. The test for
        // a positive span keeps the division from a zero.
        const double after = Seconds(timeline.stop - *totals.firstOnPromoted);
        if (after > 0) std::printf(", %.0f on the promoted server", totals.onPromoted / after);
    }
    std::printf("\n");
}

void PrintFailures(const Totals& totals) {
    std::printf("failures by step and code:\n");
    for (const auto& [key, failure] : totals.failures) {
        std::printf("  %-24s %8lu  %s\n", key.c_str(), failure.count,
                    FirstLine(failure.firstMessage).c_str());
    }
}

// Each broken rule, or none.
std::vector<std::string> BrokenRules(const RowTally& tally, const Totals& totals,
                                     std::size_t writers) {
    std::vector<std::string> broken;
    if (tally.acknowledgedMissing > 0) broken.push_back("acknowledged rows are missing");
    if (tally.rolledBackPresent > 0) broken.push_back("rows of failed transactions are there");
    if (tally.unexpected > 0) broken.push_back("rows that no writer tried are there");
    if (tally.wrongValues > 0) broken.push_back("rows hold other values than written");
    // With no row before the crash, the rule on missing rows would have nothing from the primary
    // to test, so such a run fails; so does one with no logs at all.
    if (totals.onPrimary == 0) broken.push_back("no row was acknowledged before the crash");
    if (totals.writersResumed < writers) broken.push_back("writers did not resume");
    return broken;
}

}  // namespace

bool PrintReport(const Timeline& timeline, const std::vector<WriterLog>& logs,
                 const RowTally& tally) {
    const Totals totals = AddUp(logs);
    std::printf("crash after %.2f s (%.3f s to stop the primary), promotion in %.3f s\n",
                Seconds(timeline.crash - timeline.start),
                Seconds(timeline.crashed - timeline.crash),
                Seconds(timeline.promoted - timeline.promote));
    std::printf(
        "acknowledged rows:           %llu (%llu on the primary, %llu on the promoted server)\n",
        tally.acknowledged, totals.onPrimary, totals.onPromoted);
    std::printf("acknowledged but missing:    %llu\n", tally.acknowledgedMissing);
    // A commit in doubt may be there or not, and neither breaks a rule; 7 in doubt with 5 present
    // print 2 absent.
    std::printf("commits in doubt:            %llu (on the promoted server %llu, absent %llu)\n",
                tally.inDoubt, tally.inDoubtPresent, tally.inDoubt - tally.inDoubtPresent);
    std::printf("failed before Commit:        %llu (on the promoted server %llu)\n",
                tally.rolledBack, tally.rolledBackPresent);
    std::printf("rows no writer tried:        %llu\n", tally.unexpected);
    std::printf("rows with a wrong value:     %llu\n", tally.wrongValues);
    std::printf("writers that resumed:        %zu of %zu\n", totals.writersResumed, logs.size());
    // The gap ends with the first writer to get through, not the last.
    if (totals.firstOnPromoted) {
        std::printf(
            "write gap:                   %.3f s from the crash, %.3f s from the promotion\n",
            Seconds(*totals.firstOnPromoted - timeline.crash),
            Seconds(*totals.firstOnPromoted - timeline.promote));
    }
    PrintRates(timeline, totals);
    PrintFailures(totals);
    const std::vector<std::string> broken = BrokenRules(tally, totals, logs.size());
    if (broken.empty()) {
        std::printf("result: PASS\n");
        return true;
    }
    std::printf("result: FAIL");
    for (std::size_t i = 0; i < broken.size(); ++i) {
        // Two broken rules give, for example, "result: FAIL: acknowledged rows are missing;
        // writers did not resume".
        std::printf("%s %s", i == 0 ? ":" : ";", broken[i].c_str());
    }
    std::printf("\n");
    return false;
}

}  // namespace soak
