#pragma once

// The local peer servers: one or more listeners (loopback address and port, TLS with the
// development authority's certificate) that hand every request to the registered peers in turn.
// Each listener can be given a fault (refuse connections, delay answers, answer with an error, or
// show a bad certificate), so that clients meet real failing endpoints.

#include "servers/peer.h"

#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <memory>
#include <vector>

namespace velmorin::peers {

/// A certificate with its key.
struct TlsIdentity {
  // Initialised explicitly: an omitted member of a braced initialisation would be copy-initialised,
  // which the certificate's explicit default constructor does not allow.
  QSslCertificate certificate = QSslCertificate();
  QSslKey key = QSslKey();
  /// "<dir>/<name>.pem" and "<dir>/<name>.key"; throws when either cannot be read.
  static TlsIdentity load(const QString& dir, const QString& name);
};

/// The folder of the development authority made by the build (servers/make_dev_ca.sh); the
/// environment variable VELMORIN_DEV_CA_DIR overrides it.
QString devCaDir();
/// The development authority's certificate.
QSslCertificate devCaCertificate();

struct EndpointFault {
  enum class Kind { none, refuse, delay, status, badCertificate };
  Kind kind = Kind::none;
  int delayMs = 0;                          // delay
  int status = 503;                         // status: the answer's HTTP status ...
  QString type;                             // ... and the backend error type
  TlsIdentity certificate = TlsIdentity();  // badCertificate: the certificate shown instead

  static EndpointFault of(Kind kind) {
    EndpointFault f;
    f.kind = kind;
    return f;
  }
  static EndpointFault refuse() { return of(Kind::refuse); }
  static EndpointFault delay(int ms) {
    EndpointFault f = of(Kind::delay);
    f.delayMs = ms;
    return f;
  }
  static EndpointFault error(int status, QString type) {
    EndpointFault f = of(Kind::status);
    f.status = status;
    f.type = std::move(type);
    return f;
  }
  static EndpointFault badCertificate(TlsIdentity identity) {
    EndpointFault f = of(Kind::badCertificate);
    f.certificate = std::move(identity);
    return f;
  }
};

class PeerHost {
 public:
  /// Listeners with TLS show `identity`; plain listeners ignore it.
  explicit PeerHost(TlsIdentity identity);
  ~PeerHost();
  PeerHost(const PeerHost&) = delete;
  PeerHost& operator=(const PeerHost&) = delete;

  /// Asks `peer` after the ones added before it.
  Peer& add(std::unique_ptr<Peer> peer);
  template <typename P, typename... Args>
  P& emplace(Args&&... args) {
    return static_cast<P&>(add(std::make_unique<P>(std::forward<Args>(args)...)));
  }

  /// Starts a listener (port 0: a free one) and answers its key "address:port"; throws when the
  /// address cannot be bound.
  QString listen(const QHostAddress& address, quint16 port = 0, bool tls = true);
  QStringList listeners() const;
  /// "https://127.0.0.2:18443" for the listener `key`.
  QString baseUrl(const QString& key) const;

  /// Gives the listener a fault (Kind::none clears it); connections opened earlier keep theirs.
  /// Throws std::invalid_argument when there is no listener `key`.
  void setFault(const QString& key, EndpointFault fault);
  void clearFaults();

  /// Requests answered so far, oldest first.
  const std::vector<PeerRequest>& requests() const;
  void clearRequests();

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace velmorin::peers
