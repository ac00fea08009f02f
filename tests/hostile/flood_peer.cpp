#include "hostile/flood_peer.h"

#include <QList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmorin::testing {

FloodPeer::FloodPeer(Mode mode) : mode_(mode) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return;
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

FloodPeer::~FloodPeer() {
  stopping_ = true;
  if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  {
    const std::lock_guard lock(mutex_);
    for (const int fd : fds_) ::shutdown(fd, SHUT_RDWR);
  }
  for (std::thread& t : servers_) t.join();
  for (const int fd : fds_) ::close(fd);
  if (listener_ >= 0) ::close(listener_);
}

void FloodPeer::acceptLoop() {
  for (;;) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0 || stopping_) {
      if (fd >= 0) ::close(fd);
      return;
    }
    ++accepted_;
    const std::lock_guard lock(mutex_);
    fds_.push_back(fd);
    servers_.emplace_back([this, fd] { serve(fd); });
  }
}

void FloodPeer::serve(int fd) {
  // The request head, up to its blank line.
  QByteArray head;
  char in[4096];
  while (!head.contains("\r\n\r\n") && head.size() < 65536) {
    const ssize_t n = ::recv(fd, in, sizeof in, 0);
    if (n <= 0) {
      ++closed_;
      return;
    }
    head.append(in, n);
  }
  QByteArray answer;
  QByteArray filler;
  const QByteArray path = head.split(' ').value(1);
  if (mode_ == Mode::body && path.startsWith("/redirect/")) {
    answer = "HTTP/1.1 302 Found\r\nLocation: " + path.mid(9) +
             "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  } else if (mode_ == Mode::body) {
    answer = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n";
    filler = QByteArray(64 * 1024, 'x');
  } else if (mode_ == Mode::chunked) {
    answer = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n";
    filler = "10000\r\n" + QByteArray(64 * 1024, 'x') + "\r\n";
  } else if (mode_ == Mode::sized) {
    answer = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 1099511627776\r\n\r\n";
    filler = QByteArray(64 * 1024, 'x');
  } else {
    answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n";
    for (int i = 0; filler.size() < 64 * 1024; ++i)
      filler += "X-Filler-" + QByteArray::number(i) + ": " + QByteArray(200, 'h') + "\r\n";
  }
  const auto sendAll = [&](const QByteArray& bytes) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n =
          ::send(fd, bytes.constData() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // No room: wait for the reader (or the end); stalled once a round passes without room.
        pollfd out{fd, POLLOUT, 0};
        int ready = 0;
        bool stalled = false;
        while (!stopping_ && (ready = ::poll(&out, 1, 100)) == 0) {
          if (!stalled) ++stalled_;
          stalled = true;
        }
        if (stalled) --stalled_;
        if (ready < 0 || stopping_) return false;
        continue;
      }
      if (n <= 0) return false;
      sent += n;
      written_ += n;
    }
    return true;
  };
  if (sendAll(answer) && !filler.isEmpty()) {
    while (!stopping_ && sendAll(filler)) {
    }
  }
  if (filler.isEmpty()) ::shutdown(fd, SHUT_WR);  // the redirect is all
  ++closed_;
}

}  // namespace velmorin::testing
