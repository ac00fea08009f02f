#pragma once

// The development world's DNS on UDP: what the client's engine asks in development runs (its
// resolvers are this server's address in the development profile). It knows the names of the
// development world only: "localhost" and every name under "velmorin.test" have the loopback
// address, every other name does not exist. Nothing is forwarded anywhere.

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <optional>

class QUdpSocket;

namespace velmorin::peers {

/// "localhost", "velmorin.test" and the names under it (any case).
bool isDevelopmentName(const QString& name);

/// The answer to one DNS query message (RFC 1035): for a name of the development world an A
/// question gets 127.0.0.1, other types no record; any other name "no such name". Nothing for
/// bytes that are not one standard query with one question.
std::optional<QByteArray> developmentDnsAnswer(const QByteArray& query);

/// Answers DNS queries on one UDP address.
class DevDnsServer final : public QObject {
 public:
  explicit DevDnsServer(QObject* parent = nullptr);
  /// Binds `address`:`port`; false when it cannot.
  bool listen(const QHostAddress& address, quint16 port);

 private:
  void answerPending();
  QUdpSocket* socket_;
};

}  // namespace velmorin::peers
