#include "mixed_proxy.h"

#include "net.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace velmorin_engine {

namespace {

using namespace std::chrono_literals;

constexpr size_t kMaxConnections = 256;
constexpr size_t kMaxHeaderBytes = 64 * 1024;
constexpr auto kHandshakeTimeout = 30s;
constexpr auto kDialTimeout = 10s;
constexpr auto kIdleTimeout = 300s;

/// Reads from a socket into a buffer until enough bytes are there.
struct Reader {
  int fd;
  const std::atomic<bool>& stop;
  std::string buffer;
  size_t pos = 0;

  bool need(size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + kHandshakeTimeout;
    while (buffer.size() - pos < n) {
      if (!readMore(deadline)) return false;
    }
    return true;
  }
  bool readMore(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= 0ms || waitReadable(fd, left, stop) != 1) return false;
    char chunk[4096];
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(got));
    return true;
  }
  unsigned char byte() { return static_cast<unsigned char>(buffer[pos++]); }
  std::string take(size_t n) {
    std::string out = buffer.substr(pos, n);
    pos += n;
    return out;
  }
  std::string rest() const { return buffer.substr(pos); }
};

/// "host:port" or "[v6]:port" split into its parts.
std::optional<std::pair<std::string, int>> splitHostPort(const std::string& text, int defaultPort) {
  std::string host = text;
  int port = defaultPort;
  std::string portText;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string::npos) return std::nullopt;
    host = text.substr(1, close - 1);
    if (close + 1 < text.size()) {
      if (text[close + 1] != ':') return std::nullopt;
      portText = text.substr(close + 2);
    }
  } else if (const auto colon = text.rfind(':'); colon != std::string::npos) {
    host = text.substr(0, colon);
    portText = text.substr(colon + 1);
  }
  if (!portText.empty()) {
    try {
      size_t used = 0;
      port = std::stoi(portText, &used);
      if (used != portText.size()) return std::nullopt;
    } catch (...) {
      return std::nullopt;
    }
  }
  if (host.empty() || port <= 0 || port > 65535) return std::nullopt;
  return std::make_pair(host, port);
}

bool startsWithNoCase(const std::string& text, std::string_view prefix) {
  return text.size() >= prefix.size() && toLower(text.substr(0, prefix.size())) == prefix;
}

void sendText(int fd, std::string_view text) { sendAll(fd, text.data(), text.size()); }

/// An origin's answer head (up to the blank line) with "Connection: close" in place of its own
/// connection headers: the client then never sends a request for another host down this
/// connection.
std::string closingAnswerHead(const std::string& head) {
  std::string out;
  for (size_t start = 0; start < head.size();) {
    const size_t lineEnd = head.find("\r\n", start);
    const std::string line = head.substr(start, lineEnd - start);
    start = lineEnd + 2;
    if (line.empty()) break;
    if (startsWithNoCase(line, "connection:") || startsWithNoCase(line, "keep-alive:") ||
        startsWithNoCase(line, "proxy-connection:")) {
      continue;
    }
    out += line + "\r\n";
  }
  return out + "Connection: close\r\n\r\n";
}

}  // namespace

MixedProxy::MixedProxy(BoxLog& log, TrafficCounters& counters) : log_(log), counters_(counters) {}

MixedProxy::~MixedProxy() { stop(); }

std::string MixedProxy::listen(const std::string& address, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::string("socket: ") + std::strerror(errno);
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const std::string where = address + ":" + std::to_string(port);
  if (port <= 0 || port > 65535 || inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
    ::close(fd);
    return "listen tcp " + where + ": invalid address";
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    const std::string reason = std::strerror(errno);
    ::close(fd);
    return "listen tcp " + where + ": " + reason;
  }
  listenFd_ = fd;
  stop_ = false;
  acceptThread_ = std::thread([this] { acceptLoop(); });
  log_.write(Level::info, "inbound/mixed[mixed-in]: tcp server started at " + where);
  return {};
}

void MixedProxy::stop() {
  stop_ = true;
  if (acceptThread_.joinable()) acceptThread_.join();
  closeSocket(listenFd_);
  listenFd_ = -1;
  std::list<Connection> connections;
  {
    std::lock_guard lock(mutex_);
    // Wakes every blocked read or send at once.
    for (int fd : openSockets_) ::shutdown(fd, SHUT_RDWR);
    connections.swap(connections_);
  }
  for (auto& c : connections) c.thread.join();
}

void MixedProxy::acceptLoop() {
  while (!stop_) {
    if (waitReadable(listenFd_, std::chrono::milliseconds(kPollSliceMs), stop_) != 1) continue;
    const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::lock_guard lock(mutex_);
    reapFinished();
    if (connections_.size() >= kMaxConnections) {
      log_.write(Level::warn, "inbound/mixed[mixed-in]: too many connections, closing one");
      ::close(client);
      continue;
    }
    openSockets_.insert(client);
    auto done = std::make_shared<std::atomic<bool>>(false);
    connections_.push_back({std::thread([this, client, done] {
                              serve(client);
                              untrack(client);
                              ::close(client);
                              *done = true;
                            }),
                            done});
  }
}

void MixedProxy::reapFinished() {
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

void MixedProxy::track(int fd) {
  std::lock_guard lock(mutex_);
  openSockets_.insert(fd);
  if (stop_) ::shutdown(fd, SHUT_RDWR);
}

void MixedProxy::untrack(int fd) {
  std::lock_guard lock(mutex_);
  openSockets_.erase(fd);
}

int MixedProxy::dial(const std::string& host, int port, std::string& error) {
  const int fd = connectTcp(host, port, kDialTimeout, stop_, error);
  if (fd >= 0) track(fd);
  return fd;
}

void MixedProxy::serve(int client) {
  Reader reader{client, stop_, {}};
  if (!reader.need(1)) return;
  if (reader.buffer[0] == 0x05)
    serveSocks(client, reader.buffer);
  else
    serveHttp(client, reader.buffer);
}

void MixedProxy::serveSocks(int client, std::string buffered) {
  Reader r{client, stop_, std::move(buffered)};
  // Greeting: version, method count, methods. Only "no authentication" (0) is offered.
  if (!r.need(2)) return;
  r.byte();
  const size_t methodCount = r.byte();
  if (!r.need(methodCount)) return;
  const std::string methods = r.take(methodCount);
  if (methods.find('\0') == std::string::npos) {
    sendText(client, std::string("\x05\xFF", 2));
    return;
  }
  sendText(client, std::string("\x05\x00", 2));
  // Request: version, command, reserved, address type, address, port.
  if (!r.need(4)) return;
  r.byte();
  const int command = r.byte();
  r.byte();
  const int addressType = r.byte();
  std::string host;
  if (addressType == 1) {
    if (!r.need(4)) return;
    const std::string raw = r.take(4);
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, raw.data(), text, sizeof text);
    host = text;
  } else if (addressType == 3) {
    if (!r.need(1)) return;
    const size_t length = r.byte();
    if (!r.need(length)) return;
    host = r.take(length);
  } else if (addressType == 4) {
    if (!r.need(16)) return;
    const std::string raw = r.take(16);
    char text[INET6_ADDRSTRLEN];
    inet_ntop(AF_INET6, raw.data(), text, sizeof text);
    host = text;
  } else {
    sendText(client, std::string("\x05\x08\x00\x01\0\0\0\0\0\0", 10));
    return;
  }
  if (!r.need(2)) return;
  const int port = (r.byte() << 8) | r.byte();
  if (command != 1) {
    sendText(client, std::string("\x05\x07\x00\x01\0\0\0\0\0\0", 10));
    return;
  }
  const std::string target = host + ":" + std::to_string(port);
  std::string error;
  const int upstream = dial(host, port, error);
  if (upstream < 0) {
    log_.write(Level::error, "inbound/mixed[mixed-in]: " + error);
    sendText(client, std::string("\x05\x05\x00\x01\0\0\0\0\0\0", 10));
    return;
  }
  sendText(client, std::string("\x05\x00\x00\x01\0\0\0\0\0\0", 10));
  const std::string early = r.rest();
  if (!early.empty() && sendAll(upstream, early.data(), early.size())) {
    counters_.uplinkTotal += static_cast<int64_t>(early.size());
  }
  relay(client, upstream, target, false);
}

void MixedProxy::serveHttp(int client, std::string buffered) {
  Reader r{client, stop_, std::move(buffered)};
  const auto deadline = std::chrono::steady_clock::now() + kHandshakeTimeout;
  size_t end;
  while ((end = r.buffer.find("\r\n\r\n")) == std::string::npos) {
    if (r.buffer.size() > kMaxHeaderBytes || !r.readMore(deadline)) return;
  }
  const std::string head = r.buffer.substr(0, end + 2);
  const std::string body = r.buffer.substr(end + 4);
  std::vector<std::string> lines;
  for (size_t start = 0; start < head.size();) {
    const size_t lineEnd = head.find("\r\n", start);
    lines.push_back(head.substr(start, lineEnd - start));
    start = lineEnd + 2;
  }
  const std::string& requestLine = lines.front();
  const size_t firstSpace = requestLine.find(' ');
  const size_t secondSpace = requestLine.find(' ', firstSpace + 1);
  if (firstSpace == std::string::npos || secondSpace == std::string::npos) {
    sendText(client, "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  const std::string method = requestLine.substr(0, firstSpace);
  const std::string uri = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
  const std::string version = requestLine.substr(secondSpace + 1);

  std::optional<std::pair<std::string, int>> hostPort;
  std::string path;
  if (method == "CONNECT") {
    hostPort = splitHostPort(uri, 443);
  } else if (startsWithNoCase(uri, "http://")) {
    const std::string rest = uri.substr(7);
    const size_t slash = rest.find_first_of("/?#");
    hostPort = splitHostPort(rest.substr(0, slash), 80);
    path = slash == std::string::npos ? "/" : rest.substr(slash);
    if (!path.empty() && path.front() != '/') path.insert(0, "/");
  }
  if (!hostPort) {
    sendText(client, "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  const std::string target = hostPort->first + ":" + std::to_string(hostPort->second);
  std::string error;
  const int upstream = dial(hostPort->first, hostPort->second, error);
  if (upstream < 0) {
    log_.write(Level::error, "inbound/mixed[mixed-in]: " + error);
    sendText(client, "HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  std::string forward;
  if (method == "CONNECT") {
    sendText(client, "HTTP/1.1 200 Connection established\r\n\r\n");
    forward = body;
  } else {
    // One request per connection: the origin is told to close after its answer.
    forward = method + " " + path + " " + version + "\r\n";
    for (size_t i = 1; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      if (startsWithNoCase(line, "proxy-connection:") ||
          startsWithNoCase(line, "proxy-authorization:") || startsWithNoCase(line, "connection:") ||
          startsWithNoCase(line, "keep-alive:")) {
        continue;
      }
      forward += line + "\r\n";
    }
    forward += "Connection: close\r\n\r\n" + body;
  }
  if (!forward.empty()) {
    if (!sendAll(upstream, forward.data(), forward.size())) {
      untrack(upstream);
      ::close(upstream);
      return;
    }
    counters_.uplinkTotal += static_cast<int64_t>(forward.size());
  }
  relay(client, upstream, target, method != "CONNECT");
}

void MixedProxy::relay(int client, int upstream, const std::string& target, bool plainHttp) {
  log_.write(Level::info, "inbound/mixed[mixed-in]: inbound connection to " + target);
  ++counters_.connections;
  bool clientOpen = true;    // client -> upstream still flowing
  bool upstreamOpen = true;  // upstream -> client still flowing
  auto lastTraffic = std::chrono::steady_clock::now();
  char buffer[16 * 1024];
  std::string answerHead;  // plain HTTP: the origin's answer head until it is complete
  bool answerHeadSent = false;
  while ((clientOpen || upstreamOpen) && !stop_ &&
         std::chrono::steady_clock::now() - lastTraffic < kIdleTimeout) {
    pollfd fds[2] = {{client, static_cast<short>(clientOpen ? POLLIN : 0), 0},
                     {upstream, static_cast<short>(upstreamOpen ? POLLIN : 0), 0}};
    const int ready = ::poll(fds, 2, kPollSliceMs);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    for (int side = 0; side < 2; ++side) {
      if (!(fds[side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const int from = side == 0 ? client : upstream;
      const int to = side == 0 ? upstream : client;
      const ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
      if (got <= 0) {
        if (side == 1 && !answerHeadSent && !answerHead.empty()) {
          sendAll(client, answerHead.data(), answerHead.size());
          answerHeadSent = true;
        }
        ::shutdown(to, SHUT_WR);
        (side == 0 ? clientOpen : upstreamOpen) = false;
        if (got < 0) clientOpen = upstreamOpen = false;
        continue;
      }
      std::string_view data(buffer, static_cast<size_t>(got));
      if (side == 1 && plainHttp && !answerHeadSent) {
        answerHead.append(data);
        const size_t end = answerHead.find("\r\n\r\n");
        if (end == std::string::npos && answerHead.size() <= kMaxHeaderBytes) continue;
        if (end != std::string::npos) {
          answerHead =
              closingAnswerHead(answerHead.substr(0, end + 4)) + answerHead.substr(end + 4);
        }
        answerHeadSent = true;
        data = answerHead;
      }
      if (!sendAll(to, data.data(), data.size())) {
        clientOpen = upstreamOpen = false;
        break;
      }
      (side == 0 ? counters_.uplinkTotal : counters_.downlinkTotal) += got;
      lastTraffic = std::chrono::steady_clock::now();
    }
  }
  --counters_.connections;
  untrack(upstream);
  ::close(upstream);
  log_.write(Level::debug, "inbound/mixed[mixed-in]: connection to " + target + " closed");
}

}  // namespace velmorin_engine
