/*
 * Relays TCP connections from a loopback port to a target server, holding back what it reads for a
 * fixed one-way time so that a local server appears as distant as a networked one. An acceptor
 * thread opens a server connection for each client and starts four threads, a reader and a sender
 * per direction, joined by a timed queue. Readers also count round trips by watching the flow
 * change sides. The proxy must outlive its clients' use of it, since its destructor cuts their
 * connections.
 */
#include "LatencyProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <regex>

#include "BenchSupport.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// Nagle's algorithm could hold small writes back, adding a wait on top of the configured one.
void NoDelay(int socket) {
    const int on = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Bytes on their way in one direction, each chunk due at its own time.
class Direction {
  public:
    // Due times must not decrease from one call to the next, because Take looks only at the front
    // chunk. One reader adding a constant delay to a steady clock ensures this.
    void Put(std::string bytes, Clock::time_point due) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_chunks.push_back({due, std::move(bytes)});
        m_changed.notify_one();
    }
    void End() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = true;
        m_changed.notify_one();
    }
    // The next chunk once it is due; false once the direction ended and
    // nothing is left.
    bool Take(std::string& bytes) {
        // The lock is dropped during the sleep so that the reader can keep queueing. The front
        // chunk is still the same one afterwards, as Put appends at the back and a single sender
        // takes from each direction.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_ended || !m_chunks.empty(); });
        if (m_chunks.empty()) return false;
        const Clock::time_point due = m_chunks.front().due;
        lock.unlock();
        std::this_thread::sleep_until(due);
        lock.lock();
        bytes = std::move(m_chunks.front().bytes);
        m_chunks.pop_front();
        return true;
    }

  private:
    struct Chunk {
        Clock::time_point due;
        std::string bytes;
    };
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Chunk> m_chunks;
    bool m_ended = false;
};

}  // namespace

// Shared by the proxy and the link's four threads, so the descriptors are closed, and their
// numbers freed for reuse, after the last user lets go.
struct LatencyProxy::Link {
    int client = -1;
    int server = -1;
    Direction toServer;
    Direction toClient;
    // Starts true so that the client's first chunk counts as a round trip.
    std::atomic<bool> serverAnswered{true};
    ~Link() {
        if (client >= 0) close(client);
        if (server >= 0) close(server);
    }
};

LatencyProxy::LatencyProxy(const std::string& host, int port, std::chrono::microseconds oneWay)
    : m_host(host), m_targetPort(port), m_oneWay(oneWay) {
    m_listener = socket(AF_INET, SOCK_STREAM, 0);
    Check(m_listener >= 0, "proxy socket");
    // Port 0 lets the system pick a free port, which getsockname then reports.
    sockaddr_in address = Loopback(0);
    Check(bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              listen(m_listener, 64) == 0,
          "proxy listen");
    socklen_t size = sizeof address;
    Check(getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) == 0, "proxy port");
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { Accept(); });
}

// The acceptor is joined first, so no link or thread can be added while the rest are stopped.
// Shutting the sockets down wakes blocked readers, which end their directions and let the senders
// finish. The link threads never take m_mutex, so joining them under it cannot deadlock.
LatencyProxy::~LatencyProxy() {
    shutdown(m_listener, SHUT_RDWR);
    m_acceptor.join();
    close(m_listener);
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::shared_ptr<Link>& link : m_links) {
        shutdown(link->client, SHUT_RDWR);
        shutdown(link->server, SHUT_RDWR);
    }
    for (std::thread& thread : m_threads) thread.join();
}

void LatencyProxy::Accept() {
    while (true) {
        const int client = accept(m_listener, nullptr, nullptr);
        if (client < 0) return;
        auto link = std::make_shared<Link>();
        link->client = client;
        link->server = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(static_cast<uint16_t>(m_targetPort));
        // Accepts a numeric IPv4 address; a host name stops the run here.
        Check(inet_pton(AF_INET, m_host.c_str(), &target.sin_addr) == 1, "proxy target address");
        Check(connect(link->server, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0,
              "proxy connect");
        NoDelay(link->client);
        NoDelay(link->server);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_links.push_back(link);
        for (const bool fromClient : {true, false}) {
            m_threads.emplace_back([this, link, fromClient] { Pass(link, fromClient); });
            Direction& direction = fromClient ? link->toServer : link->toClient;
            const int to = fromClient ? link->server : link->client;
            // The captured link keeps the referenced direction alive.
            m_threads.emplace_back([&direction, to, link] {
                std::string bytes;
                while (direction.Take(bytes)) {
                    for (std::size_t sent = 0; sent < bytes.size();) {
                        const ssize_t wrote =
                            send(to, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
                        if (wrote <= 0) break;
                        sent += static_cast<std::size_t>(wrote);
                    }
                }
                // Closes just the sending half once the queue is drained, so the other direction
                // can still deliver its answer.
                shutdown(to, SHUT_WR);
            });
        }
    }
}

// Reads one direction and puts what it reads on its way.
void LatencyProxy::Pass(std::shared_ptr<Link> link, bool fromClient) {
    const int from = fromClient ? link->client : link->server;
    Direction& direction = fromClient ? link->toServer : link->toClient;
    char buffer[65536];
    while (true) {
        const ssize_t got = recv(from, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        // Client chunks in a row count once: request, request, answer, request makes two round
        // trips.
        if (fromClient && link->serverAnswered.exchange(false)) ++m_roundTrips;
        if (!fromClient) link->serverAnswered = true;
        // Delays overlap rather than add up: with 5 ms one way, chunks read at 0 and 1 ms leave at
        // 5 and 6 ms.
        direction.Put(std::string(buffer, static_cast<std::size_t>(got)), Clock::now() + m_oneWay);
    }
    direction.End();
}

std::string LatencyProxy::Conninfo(const std::string& conninfo) const {
    const std::string port = "port=" + std::to_string(m_port);
    const std::regex portSetting("port=[0-9]+");
    const std::regex hostSetting("host=[^ ]+");
    return std::regex_replace(std::regex_replace(conninfo, portSetting, port), hostSetting,
                              "host=127.0.0.1");
}

std::unique_ptr<LatencyProxy> LatencyProxyFromEnvironment(const std::string& conninfo) {
    const char* text = std::getenv("VESKDBA_BENCH_RTT_MS");
    if (text == nullptr || *text == '\0') return nullptr;
    const double milliseconds = std::strtod(text, nullptr);
    Check(milliseconds >= 0, "VESKDBA_BENCH_RTT_MS");
    std::smatch found;
    const std::regex hostSetting("host=([^ ]+)");
    const std::regex portSetting("port=([0-9]+)");
    Check(std::regex_search(conninfo, found, hostSetting), "host= in the server's conninfo");
    // Copied out before the next search overwrites the match.
    const std::string host = found[1];
    Check(std::regex_search(conninfo, found, portSetting), "port= in the server's conninfo");
    const int port = std::atoi(found[1].str().c_str());
    // Half the round trip goes each way, in microseconds: 3 ms becomes 1500.
    return std::make_unique<LatencyProxy>(
        host, port, std::chrono::microseconds(static_cast<long long>(milliseconds * 500)));
}

}  // namespace bench
