// A download server on loopback and the client side of it, direct or by SOCKS5, for the
// benchmarks that compare rates.
#pragma once

#include <QtGlobal>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace velmorin::benchmark {

/// A TCP socket listening on `address` (127.0.0.1 unless given) on a port of the system's
/// choice, stored in `port`.
inline int listenLocal(quint16& port, int backlog, in_addr_t address = htonl(INADDR_LOOPBACK)) {
  // Close-on-exec: the proxies the benchmarks start hold no copy of it.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = address;
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
  ::listen(fd, backlog);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

/// What a download's client sends before the server answers: a whole HTTP request, as a
/// program's download begins (the client speaks first: some protocols send nothing to the server
/// before the client's first bytes). The engine sniffs the mixed port's and the TUN's connections:
/// v2ray's sniffer waits up to 100 ms for more of a first packet that could still become an HTTP
/// request or is shorter than 20 bytes, so a one-byte request would cost every download through the
/// engine that wait, which no program's download pays.
inline constexpr char kDownloadRequest[] = "GET / HTTP/1.1\r\nHost: download.test\r\n\r\n";

/// A server on 127.0.0.1 (or `address`) that, for each of `clients` connections one after the
/// other, reads kDownloadRequest, then sends `bytes` and closes it. `threadId` is its thread's,
/// whose CPU time a benchmark leaves out of the engine's.
struct DownloadServer {
  int fd = -1;
  quint16 port = 0;
  std::atomic<pid_t> threadId{0};
  std::thread thread;

  DownloadServer(int clients, qint64 bytes, in_addr_t address = htonl(INADDR_LOOPBACK)) {
    fd = listenLocal(port, 8, address);
    thread = std::thread([this, clients, bytes] {
      threadId = ::gettid();
      static char block[64 * 1024] = {};
      for (int i = 0; i < clients; ++i) {
        const int client = ::accept(fd, nullptr, nullptr);
        if (client < 0) return;
        char request[sizeof kDownloadRequest - 1];
        if (::recv(client, request, sizeof request, MSG_WAITALL) != sizeof request) {
          ::close(client);
          continue;
        }
        for (qint64 sent = 0; sent < bytes;) {
          const ssize_t n =
              ::send(client, block, std::min<qint64>(sizeof block, bytes - sent), MSG_NOSIGNAL);
          if (n <= 0) break;
          sent += n;
        }
        ::close(client);
      }
    });
  }
  ~DownloadServer() {
    ::shutdown(fd, SHUT_RDWR);
    if (thread.joinable()) thread.join();
    ::close(fd);
  }
};

inline int connectLocal(quint16 port, in_addr_t address = htonl(INADDR_LOOPBACK)) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = address;
  addr.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

/// Sends the download server its request, reads until the end (or, with `expected` given, until
/// that many bytes came) and closes `fd`; answers the bytes read. Waiting for the end also waits
/// for the proxy to close the connection, which a proxy may hold open a while after the last byte
/// (v2ray's SOCKS inbound keeps it for a second in case the client still sends).
inline qint64 drain(int fd, qint64 expected = -1) {
  static char buffer[256 * 1024];
  qint64 total = 0;
  constexpr ssize_t requestSize = sizeof kDownloadRequest - 1;
  if (::send(fd, kDownloadRequest, requestSize, MSG_NOSIGNAL) != requestSize) {
    ::close(fd);
    return -1;
  }
  for (ssize_t n;
       (expected < 0 || total < expected) && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
    total += n;
  ::close(fd);
  return total;
}

/// A SOCKS5 CONNECT to 127.0.0.1:target (or address:target) through the proxy at
/// 127.0.0.1:proxy, or -1.
inline int socksConnect(quint16 proxy, quint16 target, in_addr_t address = htonl(INADDR_LOOPBACK)) {
  const int fd = connectLocal(proxy);
  if (fd < 0) return -1;
  const unsigned char hello[] = {5, 1, 0};
  const auto* ip = reinterpret_cast<const unsigned char*>(&address);
  const unsigned char request[] = {5,
                                   1,
                                   0,
                                   1,
                                   ip[0],
                                   ip[1],
                                   ip[2],
                                   ip[3],
                                   static_cast<unsigned char>(target >> 8),
                                   static_cast<unsigned char>(target & 0xff)};
  unsigned char answer[10];
  if (::send(fd, hello, sizeof hello, 0) != sizeof hello ||
      ::recv(fd, answer, 2, MSG_WAITALL) != 2 ||
      ::send(fd, request, sizeof request, 0) != sizeof request ||
      ::recv(fd, answer, 10, MSG_WAITALL) != 10 || answer[1] != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

inline double megabytesPerSecond(qint64 bytes, std::chrono::steady_clock::duration took) {
  return bytes / 1048576.0 / std::chrono::duration<double>(took).count();
}

inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

/// "min / median / max" of `values`, each with `format`'s precision.
inline std::string spread(const std::vector<double>& values, const char* format = "%.2f") {
  if (values.empty()) return "-";
  char text[96];
  const std::string f = std::string(format) + " / " + format + " / " + format;
  std::snprintf(text, sizeof text, f.c_str(), *std::min_element(values.begin(), values.end()),
                median(values), *std::max_element(values.begin(), values.end()));
  return text;
}

/// The CPU time (user and system) a task has used, in seconds, from its /proc schedstat (the
/// nanoseconds it ran): "self", a process id, or "self/task/<thread id>".
inline double cpuSeconds(const std::string& task) {
  FILE* file = std::fopen(("/proc/" + task + "/schedstat").c_str(), "r");
  if (!file) return 0;
  unsigned long long ran = 0;
  if (std::fscanf(file, "%llu", &ran) != 1) ran = 0;
  std::fclose(file);
  return ran / 1e9;
}

/// The CPU time of the threads of `process` ("self" or a process id) but `except` (thread ids),
/// in seconds: this process's with the benchmark's own client and server threads left out, the
/// engine's; another process's with none left out, all of its threads' (a process id's own
/// schedstat is its first thread's alone). A thread that ended between two readings is missed.
inline double threadsCpuSeconds(const std::vector<pid_t>& except,
                                const std::string& process = "self") {
  double sum = 0;
  if (DIR* tasks = ::opendir(("/proc/" + process + "/task").c_str())) {
    while (const dirent* entry = ::readdir(tasks)) {
      const pid_t id = std::atoi(entry->d_name);
      if (id > 0 && std::find(except.begin(), except.end(), id) == except.end())
        sum += cpuSeconds(process + "/task/" + std::string(entry->d_name));
    }
    ::closedir(tasks);
  }
  return sum;
}

}  // namespace velmorin::benchmark
