#include "servers/loopback_proxies.h"

#include "support/free_port.h"
#include "support/wait.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <nlohmann/json.hpp>

namespace velmorin::testing {

namespace {

using Json = nlohmann::ordered_json;

constexpr char kSsServerPassword[] = "632f01e627243001e0cfd46b";

bool listens(quint16 port) {
  QTcpSocket socket;
  socket.connectToHost(QStringLiteral("127.0.0.1"), port);
  return socket.waitForConnected(200);
}

Json tlsStream(const QString& cert, const QString& key) {
  return {{"network", "tcp"},
          {"security", "tls"},
          {"tlsSettings",
           {{"certificates", Json::array({{{"certificateFile", cert.toStdString()},
                                           {"keyFile", key.toStdString()}}})}}}};
}

Json wsTlsStream(const QString& cert, const QString& key) {
  Json stream = tlsStream(cert, key);
  stream["network"] = "ws";
  stream["wsSettings"] = {{"path", "/ws"}};
  return stream;
}

}  // namespace

LoopbackProxies::LoopbackProxies() = default;

LoopbackProxies::~LoopbackProxies() {
  for (QProcess* p : {&v2ray_, &ssServer_}) {
    if (p->state() != QProcess::NotRunning) {
      p->kill();
      p->waitForFinished(3000);
    }
  }
}

QString LoopbackProxies::certificateFile() const {
  return dir_.filePath(QStringLiteral("cert.pem"));
}

QString LoopbackProxies::keyFile() const { return dir_.filePath(QStringLiteral("key.pem")); }

QString LoopbackProxies::start() {
  if (!dir_.isValid()) return QStringLiteral("no temporary folder");
  const QString cert = certificateFile();
  const QString key = keyFile();
  QProcess openssl;
  openssl.start(QStringLiteral("openssl"),
                {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                 "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=localhost",
                 "-addext", "subjectAltName=DNS:localhost"});
  if (!openssl.waitForFinished(20000) || openssl.exitCode() != 0) {
    return QStringLiteral("openssl: ") + QString::fromUtf8(openssl.readAllStandardError());
  }

  vlessPort = freePort();
  vmessPort = freePort();
  vmessTlsPort = freePort();
  trojanPort = freePort();
  shadowsocksPort = freePort();
  ssServerPort = freePort();
  const auto client = [](const char* idKey, const char* id, const char* email) {
    return Json::array({{{idKey, id}, {"email", email}, {"level", 0}}});
  };
  const Json config = {
      {"log", {{"loglevel", "warning"}, {"access", dir_.filePath("access.log").toStdString()}}},
      {"inbounds",
       Json::array(
           {{{"listen", "127.0.0.1"},
             {"port", vlessPort},
             {"protocol", "vless"},
             {"settings", {{"clients", client("id", kUuid, "vless")}, {"decryption", "none"}}},
             {"streamSettings", tlsStream(cert, key)}},
            {{"listen", "127.0.0.1"},
             {"port", vmessPort},
             {"protocol", "vmess"},
             {"settings", {{"clients", client("id", kVmessUuid, "vmess")}}},
             {"streamSettings", {{"network", "ws"}, {"wsSettings", {{"path", "/ws"}}}}}},
            {{"listen", "127.0.0.1"},
             {"port", vmessTlsPort},
             {"protocol", "vmess"},
             {"settings", {{"clients", client("id", kVmessUuid, "vmess")}}},
             {"streamSettings", wsTlsStream(cert, key)}},
            {{"listen", "127.0.0.1"},
             {"port", trojanPort},
             {"protocol", "trojan"},
             {"settings", {{"clients", client("password", kPassword, "trojan")}}},
             {"streamSettings", tlsStream(cert, key)}},
            {{"listen", "127.0.0.1"},
             {"port", shadowsocksPort},
             {"protocol", "shadowsocks"},
             {"settings",
              {{"method", "chacha20-ietf-poly1305"},
               {"password", kShadowsocksPassword},
               {"email", "shadowsocks"},
               {"network", "tcp,udp"}}}}})},
      {"outbounds", Json::array({{{"protocol", "freedom"}}})}};
  const QString configFile = dir_.filePath(QStringLiteral("server.json"));
  QFile file(configFile);
  if (!file.open(QIODevice::WriteOnly))
    return QStringLiteral("cannot write the server configuration");
  file.write(QByteArray::fromStdString(config.dump(2)));
  file.close();

  v2ray_.setProcessChannelMode(QProcess::MergedChannels);
  v2ray_.start(QStringLiteral("v2ray"), {"-config", configFile});
  ssServer_.setProcessChannelMode(QProcess::MergedChannels);
  QObject::connect(&ssServer_, &QProcess::readyRead, [this] { ssOutput_ += ssServer_.readAll(); });
  ssServer_.start(QStringLiteral("ss-server"),
                  {"-s", "127.0.0.1", "-p", QString::number(ssServerPort), "-k", kSsServerPassword,
                   "-m", "aes-256-gcm", "-u", "-v"});
  const bool up = test::waitUntil([&] {
    return listens(vlessPort) && listens(vmessPort) && listens(vmessTlsPort) &&
           listens(trojanPort) && listens(shadowsocksPort) && listens(ssServerPort);
  });
  if (!up) {
    return QStringLiteral("servers did not come up: ") + QString::fromUtf8(v2ray_.readAll()) +
           QString::fromUtf8(ssOutput_);
  }
  return {};
}

QByteArray LoopbackProxies::accessLog() const {
  QFile file(dir_.filePath(QStringLiteral("access.log")));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray LoopbackProxies::ssServerLog() {
  ssOutput_ += ssServer_.readAll();
  return ssOutput_;
}

QString LoopbackProxies::vlessLink(const QString& name, const QString& uuid) const {
  return QStringLiteral("vless://%1@127.0.0.1:%2?security=tls&sni=localhost&type=tcp#%3")
      .arg(uuid)
      .arg(vlessPort)
      .arg(name);
}

QString LoopbackProxies::vmessLink(const QString& name, bool tls) const {
  const Json payload = {{"v", "2"},
                        {"ps", name.toStdString()},
                        {"add", "127.0.0.1"},
                        {"port", std::to_string(tls ? vmessTlsPort : vmessPort)},
                        {"id", kVmessUuid},
                        {"aid", "0"},
                        {"scy", "auto"},
                        {"net", "ws"},
                        {"path", "/ws"},
                        {"host", ""},
                        {"tls", tls ? "tls" : ""},
                        {"sni", tls ? "localhost" : ""}};
  return QStringLiteral("vmess://") +
         QString::fromLatin1(QByteArray::fromStdString(payload.dump()).toBase64());
}

QString LoopbackProxies::trojanLink(const QString& name) const {
  return QStringLiteral("trojan://%1@127.0.0.1:%2?security=tls&sni=localhost&type=tcp#%3")
      .arg(QString::fromLatin1(kPassword))
      .arg(trojanPort)
      .arg(name);
}

QString LoopbackProxies::shadowsocksLink(const QString& name) const {
  const QByteArray user = QByteArray("chacha20-ietf-poly1305:") + kShadowsocksPassword;
  return QStringLiteral("ss://%1@127.0.0.1:%2#%3")
      .arg(QString::fromLatin1(
          user.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)))
      .arg(shadowsocksPort)
      .arg(name);
}

QString LoopbackProxies::ssServerLink(const QString& name) const {
  const QByteArray user = QByteArray("aes-256-gcm:") + kSsServerPassword;
  return QStringLiteral("ss://%1@127.0.0.1:%2#%3")
      .arg(QString::fromLatin1(
          user.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)))
      .arg(ssServerPort)
      .arg(name);
}

}  // namespace velmorin::testing
