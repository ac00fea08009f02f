// A local web server for proxy tests: answers GET /page with a fixed body, on 127.0.0.1 only.
#pragma once

#include <QByteArray>
#include <QHttpServer>

#include <memory>

namespace velmorin::testing {

class PageServer {
 public:
  static inline const QByteArray kBody = QByteArrayLiteral("hello through the mixed port");

  PageServer() {
    server_.route(QStringLiteral("/page"), [] { return QString::fromUtf8(kBody); });
    port_ = server_.listen(QHostAddress::LocalHost, 0);
  }
  quint16 port() const { return port_; }

 private:
  QHttpServer server_;
  quint16 port_ = 0;
};

}  // namespace velmorin::testing
