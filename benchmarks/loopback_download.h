// A download server on loopback and the client side of it, direct or by SOCKS5, for the
// benchmarks that compare rates.
#pragma once

#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace velmorin::benchmark {

/// A TCP socket listening on 127.0.0.1 on a port of the system's choice, stored in `port`.
inline int listenLocal(quint16& port, int backlog) {
  // Close-on-exec: the proxies the benchmarks start hold no copy of it.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
  ::listen(fd, backlog);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

/// A server on 127.0.0.1 that, for each of `clients` connections one after the other, reads one
/// byte (the client speaks first, as with HTTP: some protocols send nothing to the server before
/// the client's first bytes), then sends `bytes` and closes it.
struct DownloadServer {
  int fd = -1;
  quint16 port = 0;
  std::thread thread;

  DownloadServer(int clients, qint64 bytes) {
    fd = listenLocal(port, 8);
    thread = std::thread([this, clients, bytes] {
      static char block[64 * 1024] = {};
      for (int i = 0; i < clients; ++i) {
        const int client = ::accept(fd, nullptr, nullptr);
        if (client < 0) return;
        char request = 0;
        if (::recv(client, &request, 1, MSG_WAITALL) != 1) {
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

inline int connectLocal(quint16 port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

/// Sends the download server its one byte, reads until the end (or, with `expected` given, until
/// that many bytes came) and closes `fd`; answers the bytes read. Waiting for the end also waits
/// for the proxy to close the connection, which a proxy may hold open a while after the last byte
/// (v2ray's SOCKS inbound keeps it for a second in case the client still sends).
inline qint64 drain(int fd, qint64 expected = -1) {
  static char buffer[256 * 1024];
  qint64 total = 0;
  if (::send(fd, "G", 1, MSG_NOSIGNAL) != 1) {
    ::close(fd);
    return -1;
  }
  for (ssize_t n;
       (expected < 0 || total < expected) && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
    total += n;
  ::close(fd);
  return total;
}

/// A SOCKS5 CONNECT to 127.0.0.1:target through the proxy at 127.0.0.1:proxy, or -1.
inline int socksConnect(quint16 proxy, quint16 target) {
  const int fd = connectLocal(proxy);
  if (fd < 0) return -1;
  const unsigned char hello[] = {5, 1, 0};
  const unsigned char request[] = {5,
                                   1,
                                   0,
                                   1,
                                   127,
                                   0,
                                   0,
                                   1,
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

}  // namespace velmorin::benchmark
