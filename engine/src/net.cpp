#include "net.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmorin_engine {

namespace {

void setBlocking(int fd, bool blocking) {
  const int flags = fcntl(fd, F_GETFL, 0);
  fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
}

void setSendTimeout(int fd) {
  timeval tv{};
  tv.tv_sec = 5;
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace

int connectTcp(const std::string& host, int port, std::chrono::milliseconds timeout,
               const std::atomic<bool>& stop, std::string& error) {
  if (port <= 0 || port > 65535) {
    error = "invalid port " + std::to_string(port);
    return -1;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
    error = "lookup " + host + ": " + gai_strerror(rc);
    return -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int result = -1;
  error = "dial " + host + ":" + service + ": no address";
  for (addrinfo* a = found; a && result < 0 && !stop.load(); a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    setBlocking(fd, false);
    int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      rc = -1;
      while (!stop.load() && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, kPollSliceMs);
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0) {
          int soError = 0;
          socklen_t len = sizeof soError;
          getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
          if (soError == 0)
            rc = 0;
          else
            errno = soError;
          break;
        }
        errno = ETIMEDOUT;
      }
    }
    if (rc == 0) {
      setBlocking(fd, true);
      setSendTimeout(fd);
      const int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      result = fd;
    } else {
      error = "dial " + host + ":" + service + ": " + std::strerror(errno);
      ::close(fd);
    }
  }
  freeaddrinfo(found);
  if (result < 0 && stop.load()) error = "dial " + host + ":" + service + ": canceled";
  return result;
}

int waitReadable(int fd, std::chrono::milliseconds timeout, const std::atomic<bool>& stop) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!stop.load() && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, kPollSliceMs);
    if (ready > 0) return (p.revents & (POLLIN | POLLHUP | POLLERR)) ? 1 : -1;
    if (ready < 0 && errno != EINTR) return -1;
  }
  return 0;
}

bool sendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

void closeSocket(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace velmorin_engine
