#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace velmorin::testing {

/// A TCP relay on 127.0.0.1 in front of a server: it stands for that server in a test, which can
/// stop it (the server goes away), start it again on the same port, slow its answers down, and
/// read how each client's first bytes arrived. Runs on the test's event loop.
class TcpRelay : public QObject {
 public:
  explicit TcpRelay(quint16 targetPort);
  ~TcpRelay() override;

  /// Listens (again) on its port; false when the port cannot be had.
  bool start();
  /// Closes the listener and every open connection.
  void stop();
  quint16 port() const { return port_; }

  /// Each piece the server sends back reaches the client this much later.
  void setDelayMs(int ms) { delayMs_ = ms; }
  /// Connections accepted so far.
  int connections() const { return connections_; }
  /// The reads in which the latest client's first TLS record (or first 5 bytes) arrived.
  QList<QByteArray> firstPieces() const { return firstPieces_; }

 private:
  void accept();

  const quint16 target_;
  quint16 port_ = 0;
  QTcpServer server_;
  QList<QPointer<QTcpSocket>> sockets_;
  int delayMs_ = 0;
  int connections_ = 0;
  QList<QByteArray> firstPieces_;
};

}  // namespace velmorin::testing
