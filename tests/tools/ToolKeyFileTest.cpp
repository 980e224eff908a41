// keygen and the refusal of key files that are malformed or open to others.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "ToolRunner.h"

namespace {

// Runs keygen and query as separate tool processes on key files in the test's directory, then
// checks exit status, error text and the files left behind. The tests of refusals first create a
// table t, so that the query itself is valid and the key file decides the outcome. Two of them end
// with an unusual key file that must still be accepted, which shows that the check is not too
// strict.
class ToolKeyFileTest : public ToolTest {};

TEST_F(ToolKeyFileTest, KeygenWritesAPrivateHexKeyAndNeverOverwrites) {
    Ok({"keygen", "k"});
    struct stat status;
    ASSERT_EQ(stat(PathOf("k").c_str(), &status), 0);
    // The mask drops the file type bits that st_mode holds beside the permissions.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    const std::string key = ReadFile("k");
    ASSERT_EQ(key.size(), 65u);
    // Index 64 is the last of 65 bytes, so the 64 before it are all lower-case hex digits.
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), 64u);
    EXPECT_EQ(key.back(), '\n');

    Ok({"keygen", "other"});
    // A constant key would pass the checks above.
    EXPECT_NE(ReadFile("other"), key);

    const ToolResult again = Run({"keygen", "k"});
    EXPECT_NE(again.status, 0);
    EXPECT_NE(again.err.find("never overwritten"), std::string::npos) << again.err;
    EXPECT_EQ(ReadFile("k"), key);
}

TEST_F(ToolKeyFileTest, RefusesKeyFilesOfTheWrongLengthOrContent) {
    const std::string hex64(64, 'a');
    const struct {
        const char* name;
        std::string content;
        const char* message;
    } cases[] = {
        {"short", std::string(63, 'a') + "\n", "64 hex characters"},
        {"long", hex64 + "a", "64 hex characters"},
        {"twonewlines", hex64 + "\n\n", "64 hex characters"},
        {"empty", "", "64 hex characters"},
        {"nothex", std::string(63, 'a') + "g", "not a hex digit"},
    };
    Ok({"sql", "db", "CREATE TABLE t (a TEXT)"});
    for (const auto& c : cases) {
        WriteFile(c.name, c.content);
        // A file open to others is refused with a different message, so the mode must be private
        // for the content to be judged.
        chmod(PathOf(c.name).c_str(), 0600);
        const ToolResult result = Run({"query", "db", "SELECT * FROM t", "--key", c.name});
        EXPECT_EQ(result.status, 1) << c.name;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << ": " << result.err;
    }
    WriteFile("upper", std::string(64, 'F') + "\n");
    chmod(PathOf("upper").c_str(), 0600);
    Ok({"query", "db", "SELECT * FROM t", "--key", "upper"});
}

TEST_F(ToolKeyFileTest, RefusesKeyFilesOpenToGroupOrOthers) {
    NewKey("k");
    Ok({"sql", "db", "CREATE TABLE t (a TEXT)"});
    // The first four modes add one bit each to 0600, so write access alone must be refused as well
    // as read access.
    for (const mode_t mode : {0640, 0604, 0620, 0602, 0666}) {
        chmod(PathOf("k").c_str(), mode);
        const ToolResult result = Run({"query", "db", "SELECT * FROM t", "--key", "k"});
        EXPECT_EQ(result.status, 1) << std::oct << mode;
        EXPECT_NE(result.err.find("open to group or others"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("chmod 600"), std::string::npos);
    }
    // Owner read alone is enough; the mode need not be exactly 0600.
    chmod(PathOf("k").c_str(), 0400);
    Ok({"query", "db", "SELECT * FROM t", "--key", "k"});
}

// A FIFO would block the open until some writer came; the tool must refuse it
// at once. Should it block, the test opens the FIFO for writing so that the
// tool, and the test, still end.
TEST_F(ToolKeyFileTest, RefusesAKeyFileThatIsNoRegularFileWithoutBlocking) {
    Ok({"sql", "db", "CREATE TABLE t (a TEXT)"});
    ASSERT_EQ(mkfifo(PathOf("fifo").c_str(), 0600), 0);
    auto run = std::async(std::launch::async, [&] {
        return Run({"query", "db", "SELECT * FROM t", "--key", "fifo"});
    });
    const bool ended = run.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // With O_NONBLOCK this open fails at once if no reader is there, rather than hanging the test;
    // closing it gives a waiting reader end of file.
    if (!ended) close(open(PathOf("fifo").c_str(), O_WRONLY | O_NONBLOCK));
    const ToolResult result = run.get();
    EXPECT_TRUE(ended) << "the tool waited for a writer of the FIFO";
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(Contains(result.err, "key file fifo is not a regular file")) << result.err;

    // A directory can be opened for reading without blocking, so only a look at its type refuses
    // it with this message.
    const ToolResult directory = Run({"query", "db", "SELECT * FROM t", "--key", "."});
    EXPECT_EQ(directory.status, 1);
    EXPECT_TRUE(Contains(directory.err, "is not a regular file")) << directory.err;
}

}  // namespace
