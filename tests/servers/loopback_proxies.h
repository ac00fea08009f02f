#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace velmorin::testing {

/// Real proxy servers on 127.0.0.1 for the real engine's tests: Debian's v2ray with VLESS over
/// TCP+TLS, VMess over WebSocket (with and without TLS), Trojan over TLS and Shadowsocks
/// (chacha20-ietf-poly1305), and shadowsocks-libev's ss-server (aes-256-gcm, TCP and UDP). TLS uses
/// a certificate for "localhost" made for the run. v2ray's access log names the user of each
/// protocol ("email: vless", ...).
class LoopbackProxies {
 public:
  static constexpr const char* kUuid = "ba78191d-9705-4a09-8e4a-918ce653bb4e";
  static constexpr const char* kVmessUuid = "2cdf196b-f7aa-4610-b491-e2e83b48a1d3";
  static constexpr const char* kPassword = "a94f56b943626d54014d42d1";
  static constexpr const char* kShadowsocksPassword = "b7d873059e56d70024ca706b";

  LoopbackProxies();
  ~LoopbackProxies();

  /// Starts both servers and waits until every port listens; answers an error text or "".
  QString start();

  quint16 vlessPort = 0, vmessPort = 0, vmessTlsPort = 0, trojanPort = 0, shadowsocksPort = 0,
          ssServerPort = 0;
  /// The certificate the TLS servers present (self-signed, for "localhost").
  QString certificateFile() const;
  /// That certificate's private key.
  QString keyFile() const;
  /// v2ray's access log so far.
  QByteArray accessLog() const;
  /// ss-server's output so far.
  QByteArray ssServerLog();
  /// The process id of the v2ray server (whose CPU a benchmark reads).
  qint64 v2rayProcessId() const { return v2ray_.processId(); }

  /// Share links of the servers (`name` becomes the fragment).
  QString vlessLink(const QString& name, const QString& uuid = QString::fromLatin1(kUuid)) const;
  QString vmessLink(const QString& name, bool tls = false) const;
  QString trojanLink(const QString& name) const;
  QString shadowsocksLink(const QString& name) const;
  QString ssServerLink(const QString& name) const;

 private:
  QTemporaryDir dir_;
  QProcess v2ray_;
  QProcess ssServer_;
  QByteArray ssOutput_;
};

}  // namespace velmorin::testing
