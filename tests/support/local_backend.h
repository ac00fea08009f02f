#pragma once

// The backend peer on a loopback listener of its own, with TLS from the development authority,
// and backend clients made for it. Tests of everything that talks to the backend start one.

#include "core/appwrite/appwrite_client.h"
#include "servers/backend_peer.h"
#include "servers/peer_host.h"

#include <QFile>
#include <QHostAddress>

namespace velmorin::test {

class LocalBackend {
 public:
  /// `certificate`: "names" (host names only: an address endpoint passes only under the
  /// configured name) or "server" (loopback names and addresses).
  explicit LocalBackend(const QString& certificate = QStringLiteral("names"),
                        const QHostAddress& address = QHostAddress(QStringLiteral("127.0.0.1")))
      : host(peers::TlsIdentity::load(peers::devCaDir(), certificate)),
        backend(host.emplace<peers::BackendPeer>()),
        listener(host.listen(address)) {}

  /// "https://127.0.0.1:<port>/v1".
  QString endpoint(const QString& key = {}) const {
    return host.baseUrl(key.isEmpty() ? listener : key) + QStringLiteral("/v1");
  }

  static QByteArray caPem() {
    QFile file(peers::devCaDir() + QStringLiteral("/ca.pem"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
  }

  /// A client configuration for the listener: the authority trusted, "velmorin.test" validated.
  AppwriteClientConfig config(std::shared_ptr<CookieStorage> storage = nullptr) const {
    AppwriteClientConfig c;
    c.endpoint = endpoint();
    c.tlsHostName = QStringLiteral("velmorin.test");
    c.extraCaCertificates = {caPem()};
    c.cookieStorage = std::move(storage);
    return c;
  }

  peers::PeerHost host;
  peers::BackendPeer& backend;
  QString listener;
};

}  // namespace velmorin::test
