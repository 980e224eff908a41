// A TCP proxy inside the benchmark's own process that holds back every byte
// it passes by a fixed delay in each direction, so that a benchmark measures
// at a round-trip time of its choosing without touching the machine's
// network. It also counts round trips: each time the client sends after the
// server has answered.
#ifndef BENCH_LATENCYPROXY_H_
#define BENCH_LATENCYPROXY_H_

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

class LatencyProxy {
  public:
    // Listens on 127.0.0.1, on a port of the system's choice, and passes
    // each connection on to `host`:`port`.
    LatencyProxy(const std::string& host, int port, std::chrono::microseconds oneWay);
    ~LatencyProxy();
    LatencyProxy(const LatencyProxy&) = delete;
    LatencyProxy& operator=(const LatencyProxy&) = delete;

    int port() const { return m_port; }
    unsigned long long RoundTrips() const { return m_roundTrips.load(); }

    // `conninfo` ("host=... port=... ...") with host and port of the proxy.
    std::string Conninfo(const std::string& conninfo) const;

  private:
    struct Link;

    void Accept();
    void Pass(std::shared_ptr<Link> link, bool fromClient);

    std::string m_host;
    int m_targetPort;
    std::chrono::microseconds m_oneWay;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<unsigned long long> m_roundTrips{0};
    std::mutex m_mutex;  // guards m_links and m_threads
    std::vector<std::shared_ptr<Link>> m_links;
    std::vector<std::thread> m_threads;
    std::thread m_acceptor;
};

// A proxy at the round-trip time in VESKDBA_BENCH_RTT_MS (milliseconds, may
// be fractional), half of it each way, in front of the server of `conninfo`;
// null when the variable is not set.
std::unique_ptr<LatencyProxy> LatencyProxyFromEnvironment(const std::string& conninfo);

}  // namespace bench

#endif  // BENCH_LATENCYPROXY_H_
