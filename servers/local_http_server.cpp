#include "servers/local_http_server.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QTcpServer>
#include <QTcpSocket>

#include <stdexcept>

namespace velmorin::testing {

QByteArray LocalHttpServer::Request::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return {};
}

bool LocalHttpServer::Request::hasHeader(const QByteArray& name) const {
  for (const auto& pair : headers) {
    if (pair.first.compare(name, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

struct LocalHttpServer::Impl {
  QHttpServer server;
  quint16 port = 0;
  QList<Request> requests;
};

LocalHttpServer::LocalHttpServer(Handler handler) : d_(std::make_unique<Impl>()) {
  if (!handler) handler = [](const Request&) { return Reply{}; };
  d_->server.setMissingHandler(
      [this, handler](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        Request seen;
        seen.method = request.method() == QHttpServerRequest::Method::Get    ? "GET"
                      : request.method() == QHttpServerRequest::Method::Head ? "HEAD"
                                                                             : "OTHER";
        seen.path = request.url().path();
        seen.headers = request.headers();
        d_->requests << seen;
        const Reply reply = handler(seen);
        QHttpServerResponse response(reply.contentType, reply.body,
                                     static_cast<QHttpServerResponder::StatusCode>(reply.status));
        response.addHeaders(reply.headers);
        response.write(std::move(responder));
      });
  d_->port = d_->server.listen(QHostAddress::LocalHost, 0);
  if (d_->port == 0) throw std::runtime_error("local HTTP server could not listen");
}

LocalHttpServer::~LocalHttpServer() = default;
quint16 LocalHttpServer::port() const { return d_->port; }
QString LocalHttpServer::url(const QString& path) const {
  return QStringLiteral("http://127.0.0.1:%1%2").arg(d_->port).arg(path);
}
const QList<LocalHttpServer::Request>& LocalHttpServer::requests() const { return d_->requests; }

struct LocalHttpProxy::Impl {
  QTcpServer server;
  QList<QByteArray> requestLines;
};

LocalHttpProxy::LocalHttpProxy() : d_(std::make_unique<Impl>()) {
  QObject::connect(&d_->server, &QTcpServer::newConnection, &d_->server, [this] {
    while (QTcpSocket* socket = d_->server.nextPendingConnection()) {
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      auto buffer = std::make_shared<QByteArray>();
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
        buffer->append(socket->readAll());
        if (!buffer->contains("\r\n\r\n")) return;
        d_->requestLines << buffer->left(buffer->indexOf("\r\n"));
        buffer->clear();
        socket->write(
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 7\r\n"
            "Connection: close\r\n\r\nproxied");
        socket->disconnectFromHost();
      });
    }
  });
  if (!d_->server.listen(QHostAddress::LocalHost, 0)) {
    throw std::runtime_error("local proxy could not listen");
  }
}

LocalHttpProxy::~LocalHttpProxy() = default;
quint16 LocalHttpProxy::port() const { return d_->server.serverPort(); }
const QList<QByteArray>& LocalHttpProxy::requestLines() const { return d_->requestLines; }

struct SilentServer::Impl {
  QTcpServer server;
  int connections = 0;
  qint64 bytes = 0;
};

SilentServer::SilentServer() : d_(std::make_unique<Impl>()) {
  QObject::connect(&d_->server, &QTcpServer::newConnection, &d_->server, [this] {
    while (QTcpSocket* socket = d_->server.nextPendingConnection()) {
      ++d_->connections;
      socket->setParent(&d_->server);
      QObject::connect(socket, &QTcpSocket::readyRead, socket,
                       [this, socket] { d_->bytes += socket->readAll().size(); });
    }
  });
  if (!d_->server.listen(QHostAddress::LocalHost, 0)) {
    throw std::runtime_error("silent server could not listen");
  }
}

SilentServer::~SilentServer() = default;
quint16 SilentServer::port() const { return d_->server.serverPort(); }
int SilentServer::connections() const { return d_->connections; }
qint64 SilentServer::bytesReceived() const { return d_->bytes; }

quint16 closedLocalPort() {
  QTcpServer server;
  if (!server.listen(QHostAddress::LocalHost, 0)) {
    throw std::runtime_error("no free local port");
  }
  const quint16 port = server.serverPort();
  server.close();
  return port;
}

}  // namespace velmorin::testing
