#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

namespace velmorin::testing {

/// An HTTP server on 127.0.0.1 (free port) that records every request and answers through a
/// handler (default: 200 "ok").
class LocalHttpServer {
 public:
  struct Request {
    QByteArray method;
    QString path;
    QList<QPair<QByteArray, QByteArray>> headers;
    /// The value of a header (name in any case), empty when absent.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
  };
  struct Reply {
    int status = 200;
    QByteArray body = "ok";
    QByteArray contentType = "text/plain";
    /// More header lines ("Location" of a redirect, ...).
    QList<QPair<QByteArray, QByteArray>> headers;
  };
  using Handler = std::function<Reply(const Request&)>;

  explicit LocalHttpServer(Handler handler = {});
  ~LocalHttpServer();

  quint16 port() const;
  /// "http://127.0.0.1:<port>" + path.
  QString url(const QString& path = QStringLiteral("/")) const;
  const QList<Request>& requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

/// A plain HTTP proxy stand-in on 127.0.0.1: records the request line of every request it is
/// asked to forward and answers 200 with the body "proxied" itself.
class LocalHttpProxy {
 public:
  LocalHttpProxy();
  ~LocalHttpProxy();
  quint16 port() const;
  /// Request lines received ("GET http://127.0.0.1:1234/ HTTP/1.1").
  const QList<QByteArray>& requestLines() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

/// A TCP server on 127.0.0.1 that accepts connections, reads and never answers.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  quint16 port() const;
  int connections() const;
  /// Bytes received over all connections.
  qint64 bytesReceived() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

/// A port on 127.0.0.1 where nothing listens (just released by a server of our own).
quint16 closedLocalPort();

}  // namespace velmorin::testing
