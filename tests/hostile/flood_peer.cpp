#include "hostile/flood_peer.h"

#include "servers/peer_host.h"

#include <QList>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmorin::testing {

namespace {

// Picks "h2" when the client offers it, else "http/1.1", and records what it saw in the
// connection's record (its application data).
int selectProtocol(SSL* ssl, const unsigned char** out, unsigned char* outLength,
                   const unsigned char* in, unsigned int inLength, void*) {
  auto* const seen = static_cast<FloodPeer::Alpn*>(SSL_get_app_data(ssl));
  for (unsigned int i = 0; i < inLength && i + 1 + in[i] <= inLength; i += 1 + in[i])
    seen->offered << QByteArray(reinterpret_cast<const char*>(in + i + 1), in[i]);
  for (const char* wanted : {"h2", "http/1.1"}) {
    const qsizetype at = seen->offered.indexOf(wanted);
    if (at < 0) continue;
    unsigned int offset = 0;
    for (qsizetype k = 0; k < at; ++k) offset += 1 + in[offset];
    *out = in + offset + 1;
    *outLength = in[offset];
    return SSL_TLSEXT_ERR_OK;
  }
  return SSL_TLSEXT_ERR_NOACK;
}

}  // namespace

// One connection's transport: plain or TLS.
struct FloodPeer::Connection {
  int fd;
  SSL* ssl = nullptr;

  ~Connection() {
    if (ssl) SSL_free(ssl);
  }
  // Blocking read; <= 0 at the end or on an error.
  ssize_t receive(char* buffer, int size) const {
    return ssl ? SSL_read(ssl, buffer, size) : ::recv(fd, buffer, size, 0);
  }
  // Non-blocking write: bytes written, 0 when there is no room (`events` says what to wait
  // for), -1 when the connection is gone.
  ssize_t send(const char* data, qsizetype size, short& events) const {
    if (!ssl) {
      const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
      events = POLLOUT;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
      return n <= 0 ? -1 : n;
    }
    const int n = SSL_write(ssl, data, static_cast<int>(size));
    if (n > 0) return n;
    const int error = SSL_get_error(ssl, n);
    if (error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ) {
      events = error == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN;
      return 0;
    }
    return -1;
  }
};

FloodPeer::FloodPeer(Mode mode, Tls tls) : mode_(mode) {
  if (tls == Tls::on) {
    SSL_CTX* const context = SSL_CTX_new(TLS_server_method());
    const QByteArray dir = peers::devCaDir().toLocal8Bit();
    if (!context ||
        SSL_CTX_use_certificate_chain_file(context, (dir + "/server.pem").constData()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, (dir + "/server.key").constData(), SSL_FILETYPE_PEM) !=
            1) {
      if (context) SSL_CTX_free(context);
      return;  // no port: the test fails on it
    }
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_alpn_select_cb(context, selectProtocol, nullptr);
    tls_ = context;
  }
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
  if (tls_) SSL_CTX_free(static_cast<SSL_CTX*>(tls_));
}

QByteArrayList FloodPeer::requestLines() const {
  const std::lock_guard lock(mutex_);
  return requestLines_;
}

std::vector<FloodPeer::Alpn> FloodPeer::alpn() const {
  const std::lock_guard lock(mutex_);
  return alpn_;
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
  Connection connection{fd};
  if (tls_) {
    Alpn alpn;
    connection.ssl = SSL_new(static_cast<SSL_CTX*>(tls_));
    if (connection.ssl) SSL_set_app_data(connection.ssl, &alpn);
    if (!connection.ssl || SSL_set_fd(connection.ssl, fd) != 1 || SSL_accept(connection.ssl) != 1) {
      ++closed_;
      return;
    }
    const unsigned char* picked = nullptr;
    unsigned int length = 0;
    SSL_get0_alpn_selected(connection.ssl, &picked, &length);
    alpn.picked = QByteArray(reinterpret_cast<const char*>(picked), int(length));
    SSL_set_app_data(connection.ssl, nullptr);
    const std::lock_guard lock(mutex_);
    alpn_.push_back(std::move(alpn));
  }
  // The request head, up to its blank line.
  QByteArray head;
  char in[4096];
  while (!head.contains("\r\n\r\n") && head.size() < 65536) {
    const ssize_t n = connection.receive(in, sizeof in);
    if (n <= 0) {
      ++closed_;
      return;
    }
    head.append(in, n);
  }
  {
    const std::lock_guard lock(mutex_);
    requestLines_ << head.left(head.indexOf("\r\n"));
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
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
  } else if (mode_ == Mode::badAccept) {
    answer =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: AAAAAAAAAAAAAAAAAAAAAAAAAAA=\r\n\r\n";
    filler = QByteArray(64 * 1024, 'x');
  } else {
    answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n";
    for (int i = 0; filler.size() < 64 * 1024; ++i)
      filler += "X-Filler-" + QByteArray::number(i) + ": " + QByteArray(200, 'h') + "\r\n";
  }
  const auto sendAll = [&](const QByteArray& bytes) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
      short events = POLLOUT;
      const ssize_t n = connection.send(bytes.constData() + sent, bytes.size() - sent, events);
      if (n == 0) {
        // No room: wait for the reader (or the end); stalled once a round passes without room.
        pollfd out{fd, events, 0};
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
      if (n < 0) return false;
      sent += n;
      written_ += n;
    }
    return true;
  };
  if (sendAll(answer) && !filler.isEmpty()) {
    while (!stopping_ && sendAll(filler)) {
    }
  }
  if (filler.isEmpty()) {  // the redirect is all
    if (connection.ssl) SSL_shutdown(connection.ssl);
    ::shutdown(fd, SHUT_WR);
  }
  ++closed_;
}

}  // namespace velmorin::testing
