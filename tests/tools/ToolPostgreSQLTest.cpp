// PostgreSQL as psql users reach it: libpq's environment, URIs as the
// database argument, and a password asked on the terminal, never shown.
#include <arpa/inet.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "ToolRunner.h"

namespace {

// Sets environment variables for the tool's runs and puts them back after.
class ScopedEnvironment {
  public:
    explicit ScopedEnvironment(const std::map<std::string, std::string>& variables) {
        for (const char* name : {"PGHOST", "PGPORT", "PGDATABASE", "PGUSER", "PGOPTIONS",
                                 "PGPASSWORD", "PGPASSFILE", "PGSERVICE"}) {
            const char* value = std::getenv(name);
            m_saved[name] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
            unsetenv(name);
        }
        for (const auto& [name, value] : variables) setenv(name.c_str(), value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : m_saved) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

  private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

// The keywords of a libpq connection string and their values.
std::map<std::string, std::string> ParseConnectionString(const std::string& conninfo) {
    std::map<std::string, std::string> values;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), nullptr);
    for (PQconninfoOption* option = options; option && option->keyword; ++option) {
        if (option->val != nullptr && *option->val != '\0') values[option->keyword] = option->val;
    }
    PQconninfoFree(options);
    return values;
}

std::string PercentEncoded(const std::string& text) {
    std::string encoded;
    for (const unsigned char c : text) {
        if (std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.') {
            encoded += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            encoded += escaped;
        }
    }
    return encoded;
}

class ToolPostgreSQLTest : public ToolTest {
  protected:
    bool OnPostgreSQL() const {
        return testsupport::CurrentBackend() != testsupport::Backend::kSQLite;
    }
    std::map<std::string, std::string> Keywords() {
        return ParseConnectionString(Database().DataSource());
    }
};

TEST_F(ToolPostgreSQLTest, PostgreSQLOnlyLibpqsEnvironmentNamesTheServer) {
    if (!OnPostgreSQL()) GTEST_SKIP() << "needs the PostgreSQL server";
    auto keywords = Keywords();
    const ScopedEnvironment environment({{"PGHOST", keywords["host"]},
                                         {"PGPORT", keywords["port"]},
                                         {"PGDATABASE", keywords["dbname"]},
                                         {"PGUSER", keywords["user"]},
                                         {"PGOPTIONS", keywords["options"]}});
    Ok({"sql", "--provider", "PostgreSQL", "CREATE TABLE env_made (x integer)"});
    Ok({"sql", "--provider", "postgresql", "INSERT INTO env_made VALUES (41)"});
    EXPECT_EQ(Ok({"query", "--provider", "PostgreSQL", "SELECT x + 1 AS y FROM env_made",
                  "--format", "csv"}),
              "y\r\n42\r\n");
    // A connection string as DB overrides what the environment says.
    EXPECT_EQ(Run({"query", "--provider", "PostgreSQL", "port=1", "SELECT 1"}).status, 1);
}

TEST_F(ToolPostgreSQLTest, PostgreSQLOnlyAUriAsTheDatabaseSelectsPostgreSQL) {
    if (!OnPostgreSQL()) GTEST_SKIP() << "needs the PostgreSQL server";
    auto keywords = Keywords();
    Ok({"sql", "db", "CREATE TABLE uri_made (x integer)"});
    Ok({"sql", "db", "INSERT INTO uri_made VALUES (7)"});
    for (const std::string scheme : {"postgresql", "postgres"}) {
        const std::string uri = scheme + "://" + PercentEncoded(keywords["user"]) + "@" +
                                keywords["host"] + ":" + keywords["port"] + "/" +
                                PercentEncoded(keywords["dbname"]) +
                                "?options=" + PercentEncoded(keywords["options"]);
        EXPECT_EQ(Ok({"query", uri, "SELECT x FROM uri_made", "--format", "csv"}), "x\r\n7\r\n")
            << scheme;
    }
}

// A server that asks each client for a password in the clear and turns every
// answer down, keeping the last one given.
class PasswordServer {
  public:
    PasswordServer() {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(m_listener, 8) != 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "cannot listen: " << std::strerror(errno);
        }
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~PasswordServer() {
        m_stop = true;
        m_thread.join();
        close(m_listener);
    }
    int Port() const { return m_port; }
    std::string Password() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_password;
    }

  private:
    // Until stopped: a poll that wakes to look at the flag, not a wait on time.
    void Serve() {
        while (!m_stop) {
            pollfd listening{m_listener, POLLIN, 0};
            if (poll(&listening, 1, 50) <= 0) continue;
            const int client = accept(m_listener, nullptr, nullptr);
            if (client < 0) continue;
            Answer(client);
            close(client);
        }
    }

    static bool ReadExactly(int fd, char* buffer, size_t length) {
        for (size_t done = 0; done < length;) {
            const ssize_t got = read(fd, buffer + done, length - done);
            if (got <= 0) return false;
            done += static_cast<size_t>(got);
        }
        return true;
    }
    static uint32_t Int32(const char* bytes) {
        uint32_t value = 0;
        std::memcpy(&value, bytes, 4);
        return ntohl(value);
    }
    static std::string Message(char type, const std::string& body) {
        const uint32_t length = htonl(static_cast<uint32_t>(body.size() + 4));
        return std::string(1, type) + std::string(reinterpret_cast<const char*>(&length), 4) + body;
    }

    void Answer(int client) {
        char header[5];
        // The startup message: its length, then the protocol version.
        if (!ReadExactly(client, header, 4)) return;
        std::string startup(Int32(header) - 4, '\0');
        if (!ReadExactly(client, startup.data(), startup.size())) return;
        const std::string askCleartext = Message('R', std::string("\0\0\0\3", 4));
        if (write(client, askCleartext.data(), askCleartext.size()) < 0) return;
        // The password message: 'p', its length, the password and a NUL.
        if (!ReadExactly(client, header, 5) || header[0] != 'p') return;
        std::string password(Int32(header + 1) - 4, '\0');
        if (!ReadExactly(client, password.data(), password.size())) return;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_password = password.c_str();
        }
        const std::string refusal =
            Message('E', std::string("SFATAL\0C28P01\0Mpassword authentication failed\0\0", 47));
        if (write(client, refusal.data(), refusal.size()) < 0) return;
    }

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::string m_password;
};

// The server and the terminal are this test's own: it runs once, in the
// SQLite suite.
TEST_F(ToolPostgreSQLTest, APasswordTheServerAsksForIsAskedOnTheTerminalUnechoed) {
    if (OnPostgreSQL()) GTEST_SKIP() << "uses a server of its own; runs once";
    const ScopedEnvironment environment({{"PGPASSFILE", PathOf("no.pgpass")}});
    PasswordServer server;
    const std::string source = "host=127.0.0.1 port=" + std::to_string(server.Port()) +
                               " user=alice dbname=sales sslmode=disable gssencmode=disable";
    const ToolResult result =
        RunOnTerminal({"query", "--provider", "PostgreSQL", "--connect", source, "SELECT 1"},
                      std::nullopt, "Password for user alice: ", "s3cret-Word\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(server.Password(), "s3cret-Word");
    EXPECT_TRUE(Contains(result.err, "password authentication failed")) << result.err;
    EXPECT_FALSE(Contains(result.err, "s3cret")) << result.err;
    // Without a terminal the failure is told at once.
    const ToolResult unasked =
        Run({"query", "--provider", "PostgreSQL", "--connect", source, "SELECT 1"});
    EXPECT_EQ(unasked.status, 1);
    EXPECT_TRUE(Contains(unasked.err, "no password supplied")) << unasked.err;
}

TEST_F(ToolPostgreSQLTest, APasswordInTheDataSourceIsNeverShown) {
    if (OnPostgreSQL()) GTEST_SKIP() << "needs no server; runs once";
    for (const std::string source :
         {"host=127.0.0.1 port=1 password=hunter2 dbname=x sslmode=disable",
          "postgresql://bob:hunter2@127.0.0.1:1/x?sslmode=disable"}) {
        const ToolResult result = Run({"query", "--provider", "PostgreSQL", source, "SELECT 1"});
        EXPECT_EQ(result.status, 1) << source;
        EXPECT_FALSE(Contains(result.err, "hunter2")) << result.err;
        EXPECT_TRUE(Contains(result.err, "port=1")) << result.err;
    }
}

}  // namespace
