// The local mixed proxy: HTTP (CONNECT and plain requests) and SOCKS5 (CONNECT, no
// authentication) on one port, connecting every request directly.
#pragma once

#include "box_log.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace velmorin_engine {

struct TrafficCounters {
  std::atomic<int64_t> uplinkTotal{0};
  std::atomic<int64_t> downlinkTotal{0};
  std::atomic<int64_t> connections{0};
};

class MixedProxy {
 public:
  MixedProxy(BoxLog& log, TrafficCounters& counters);
  ~MixedProxy();
  MixedProxy(const MixedProxy&) = delete;
  MixedProxy& operator=(const MixedProxy&) = delete;

  /// Starts listening on address:port; answers an error text or "".
  std::string listen(const std::string& address, int port);
  /// Closes the listener and every connection and waits for all threads to end.
  void stop();

 private:
  struct Connection {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  void acceptLoop();
  void serve(int client);
  void serveSocks(int client, std::string buffered);
  void serveHttp(int client, std::string buffered);
  /// Copies both ways until both sides are done; for plain HTTP the answer head is rewritten.
  void relay(int client, int upstream, const std::string& target, bool plainHttp);
  int dial(const std::string& host, int port, std::string& error);
  void track(int fd);
  void untrack(int fd);
  void reapFinished();

  BoxLog& log_;
  TrafficCounters& counters_;
  int listenFd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread acceptThread_;
  std::mutex mutex_;
  std::list<Connection> connections_;
  std::set<int> openSockets_;
};

}  // namespace velmorin_engine
