#pragma once

// A peer that sends without end at full speed, on a thread of its own (so that it sends while
// the test's event loop is busy, as a server on another machine does), on loopback:
//   Mode::body        "200", text/html without a length, then body bytes until the reader closes;
//                     a request for a path under /redirect/ is sent on to the rest of the path
//                     ("302", Location) instead
//   Mode::chunked     "200", chunked, chunks without end
//   Mode::sized       "200", Content-Length 1 TiB, body bytes at full speed
//   Mode::upgrade     "101 Switching Protocols", then header lines without end
//   Mode::badAccept   "101 Switching Protocols" with a Sec-WebSocket-Accept that does not match
//                     the key, then bytes without end
// Each connection's request head is read first. It counts what it wrote and sees each close.
// With Tls::on it speaks TLS with the development authority's loopback certificate, and picks
// "h2" by ALPN when the client offers it (else "http/1.1"), though it answers as HTTP/1.1 all
// the same: what was offered and picked is recorded.

#include <QByteArray>
#include <QByteArrayList>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace velmorin::testing {

class FloodPeer {
 public:
  enum class Mode { body, chunked, sized, upgrade, badAccept };
  enum class Tls { off, on };

  explicit FloodPeer(Mode mode, Tls tls = Tls::off);
  ~FloodPeer();
  FloodPeer(const FloodPeer&) = delete;
  FloodPeer& operator=(const FloodPeer&) = delete;

  quint16 port() const { return port_; }
  /// Connections accepted so far.
  int accepted() const { return accepted_.load(); }
  /// Connections whose reader closed (a write failed).
  int closedByReader() const { return closed_.load(); }
  /// Connections still being written to.
  int open() const { return accepted() - closedByReader(); }
  /// Bytes written to all connections so far (before TLS).
  std::int64_t written() const { return written_.load(); }
  /// Whether a write has waited for room for a while (a tenth of a second): the reader takes
  /// nothing in, and the sockets' buffers between are full.
  bool stalled() const { return stalled_.load() > 0; }
  /// The first line of each request head read, in order (with TLS, of each connection that
  /// finished its handshake).
  QByteArrayList requestLines() const;
  /// The ALPN protocols each TLS connection's client offered (none when it sent no ALPN), and
  /// the one picked (empty when none), in the order the handshakes ended.
  struct Alpn {
    QByteArrayList offered;
    QByteArray picked;
  };
  std::vector<Alpn> alpn() const;

 private:
  struct Connection;
  void acceptLoop();
  void serve(int fd);

  Mode mode_;
  void* tls_ = nullptr;  // the TLS context (SSL_CTX) with Tls::on
  int listener_ = -1;
  quint16 port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::atomic<int> closed_{0};
  std::atomic<std::int64_t> written_{0};
  std::atomic<int> stalled_{0};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<std::thread> servers_;
  std::vector<int> fds_;
  QByteArrayList requestLines_;
  std::vector<Alpn> alpn_;
};

}  // namespace velmorin::testing
