#include "servers/peer_host.h"

#include "build_paths.h"

#include <QAbstractHttpServer>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTimer>
#include <QWebSocket>

#include <functional>
#include <map>
#include <stdexcept>

namespace velmorin::peers {

QByteArray PeerRequest::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers)
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  return {};
}

QStringList queryValues(const QUrlQuery& query, const QString& name) {
  QStringList values;
  for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded))
    if (key == name) values << value;
  return values;
}

QStringList PeerRequest::queryValues(const QString& name) const {
  return peers::queryValues(query, name);
}

QString PeerRequest::baseUrl() const {
  return (tls ? QStringLiteral("https://") : QStringLiteral("http://")) + listener;
}

PeerReply PeerReply::json(int status, const QJsonValue& value) {
  PeerReply reply;
  reply.status = status;
  reply.body = value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                               : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
  return reply;
}

PeerReply PeerReply::text(int status, QByteArray body, QByteArray contentType) {
  return PeerReply{status, std::move(body), std::move(contentType), {}};
}

PeerReply PeerReply::empty() { return PeerReply{204, {}, {}, {}}; }

namespace {

QByteArray readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error("cannot read " + path.toStdString());
  return file.readAll();
}

QByteArray methodName(QHttpServerRequest::Method method) {
  switch (method) {
    case QHttpServerRequest::Method::Get:
      return "GET";
    case QHttpServerRequest::Method::Put:
      return "PUT";
    case QHttpServerRequest::Method::Delete:
      return "DELETE";
    case QHttpServerRequest::Method::Post:
      return "POST";
    case QHttpServerRequest::Method::Head:
      return "HEAD";
    case QHttpServerRequest::Method::Options:
      return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
      return "PATCH";
    default:
      return "OTHER";
  }
}

void send(QHttpServerResponder& responder, const PeerReply& reply) {
  responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
  if (!reply.contentType.isEmpty()) responder.writeHeader("Content-Type", reply.contentType);
  for (const auto& [key, value] : reply.headers) responder.writeHeader(key, value);
  responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
  responder.writeBody(reply.body);
}

}  // namespace

// Named, not anonymous: what coroutine frames and classes with linkage hold must have
// linkage too, or GCC warns (-Wsubobject-linkage).
namespace peer_host_parts {

// A server that answers every plain request through one handler and leaves every WebSocket
// upgrade to its WebSocket side (the base class upgrades a request only when a handler claims it).
class PeerServer final : public QAbstractHttpServer {
 public:
  using Handler =
      std::function<void(const QHttpServerRequest&, QHttpServerResponder&&, QTcpSocket*)>;
  explicit PeerServer(Handler handler) : handler_(std::move(handler)) {}

 protected:
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
    for (const auto& [name, value] : request.headers())
      if (name.compare("upgrade", Qt::CaseInsensitive) == 0 &&
          value.compare("websocket", Qt::CaseInsensitive) == 0)
        return true;
    handler_(request, makeResponder(request, socket), socket);
    return true;
  }
  void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override {
    handler_(request, makeResponder(request, socket), socket);
  }

 private:
  Handler handler_;
};

}  // namespace peer_host_parts

namespace {
using namespace peer_host_parts;
}  // namespace

TlsIdentity TlsIdentity::load(const QString& dir, const QString& name) {
  TlsIdentity identity;
  identity.certificate =
      QSslCertificate(readFile(dir + QLatin1Char('/') + name + QStringLiteral(".pem")));
  identity.key =
      QSslKey(readFile(dir + QLatin1Char('/') + name + QStringLiteral(".key")), QSsl::Ec);
  if (identity.certificate.isNull() || identity.key.isNull())
    throw std::runtime_error("unreadable certificate or key " + name.toStdString());
  return identity;
}

QString devCaDir() {
  const QByteArray fromEnvironment = qgetenv("VELMORIN_DEV_CA_DIR");
  if (!fromEnvironment.isEmpty()) return QString::fromLocal8Bit(fromEnvironment);
  return QString::fromUtf8(build_paths::kDevCaDir);
}

QSslCertificate devCaCertificate() {
  return QSslCertificate(readFile(devCaDir() + QStringLiteral("/ca.pem")));
}

struct PeerHost::Impl {
  struct Listener {
    QHostAddress address;
    quint16 port = 0;
    bool tls = true;
    EndpointFault fault;
    std::unique_ptr<PeerServer> server;
  };

  TlsIdentity identity;
  std::vector<std::unique_ptr<Peer>> peers;
  std::map<QString, Listener> listeners;
  std::vector<PeerRequest> requests;

  static QString keyOf(const QHostAddress& address, quint16 port) {
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
                             : address.toString();
    return host + QLatin1Char(':') + QString::number(port);
  }

  // (Re)creates the listener's server as its fault says: none for refuse, the fault's certificate
  // for badCertificate.
  void start(const QString& key) {
    Listener& listener = listeners.at(key);
    listener.server.reset();
    if (listener.fault.kind == EndpointFault::Kind::refuse) return;
    auto server = std::make_unique<PeerServer>(
        [this, key](const QHttpServerRequest& request, QHttpServerResponder&& responder,
                    QTcpSocket* socket) { answer(key, request, std::move(responder), socket); });
    if (listener.tls) {
      const TlsIdentity& shown = listener.fault.kind == EndpointFault::Kind::badCertificate
                                     ? listener.fault.certificate
                                     : identity;
      server->sslSetup(shown.certificate, shown.key);
    }
    PeerServer* raw = server.get();
    QObject::connect(raw, &QAbstractHttpServer::newWebSocketConnection, raw, [this, raw] {
      while (raw->hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = raw->nextPendingWebSocketConnection();
        for (auto& peer : peers)
          if (peer->takeWebSocket(socket)) break;
        if (socket)
          socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                        QStringLiteral("unknown path"));
      }
    });
    const quint16 bound = server->listen(listener.address, listener.port);
    if (bound == 0) throw std::runtime_error("cannot listen on " + key.toStdString());
    listener.port = bound;
    listener.server = std::move(server);
  }

  void answer(const QString& key, const QHttpServerRequest& request,
              QHttpServerResponder&& responder, QTcpSocket* socket) {
    PeerRequest seen;
    seen.method = methodName(request.method());
    seen.path = request.url().path();
    seen.query = request.query();
    seen.headers = request.headers();
    seen.body = request.body();
    seen.listener = key;
    seen.tls = listeners.at(key).tls;
    requests.push_back(seen);

    const EndpointFault fault = listeners.at(key).fault;
    PeerReply reply = PeerReply::json(
        404, QJsonObject{{QStringLiteral("message"), QStringLiteral("Route not found.")},
                         {QStringLiteral("code"), 404},
                         {QStringLiteral("type"), QStringLiteral("general_route_not_found")}});
    if (fault.kind == EndpointFault::Kind::status) {
      reply = PeerReply::json(fault.status, QJsonObject{{QStringLiteral("message"),
                                                         QStringLiteral("Injected failure.")},
                                                        {QStringLiteral("code"), fault.status},
                                                        {QStringLiteral("type"), fault.type}});
    } else {
      for (auto& peer : peers) {
        if (auto answer = peer->handle(seen)) {
          reply = std::move(*answer);
          break;
        }
      }
    }
    if (fault.kind != EndpointFault::Kind::delay) {
      send(responder, reply);
      return;
    }
    // The responder writes to the connection's socket, which the server deletes when the client
    // hangs up: a client that gave up before the delay ran out gets nothing.
    auto later = std::make_shared<QHttpServerResponder>(std::move(responder));
    QTimer::singleShot(fault.delayMs, [later, reply, connection = QPointer<QTcpSocket>(socket)] {
      if (connection && connection->state() == QAbstractSocket::ConnectedState) send(*later, reply);
    });
  }
};

PeerHost::PeerHost(TlsIdentity identity) : d_(std::make_unique<Impl>()) {
  d_->identity = std::move(identity);
}

PeerHost::~PeerHost() = default;

Peer& PeerHost::add(std::unique_ptr<Peer> peer) {
  d_->peers.push_back(std::move(peer));
  return *d_->peers.back();
}

QString PeerHost::listen(const QHostAddress& address, quint16 port, bool tls) {
  Impl::Listener listener;
  listener.address = address;
  listener.port = port;
  listener.tls = tls;
  if (port != 0) {
    const QString key = Impl::keyOf(address, port);
    d_->listeners[key] = std::move(listener);
    d_->start(key);
    return key;
  }
  // A free port: bound first under a provisional key, then filed under the real one.
  const QString provisional = QStringLiteral("pending");
  d_->listeners[provisional] = std::move(listener);
  try {
    d_->start(provisional);
  } catch (...) {
    d_->listeners.erase(provisional);
    throw;
  }
  auto node = d_->listeners.extract(provisional);
  const QString key = Impl::keyOf(address, node.mapped().port);
  node.key() = key;
  d_->listeners.insert(std::move(node));
  // The handlers captured the provisional key: start once more under the real one.
  d_->start(key);
  return key;
}

QStringList PeerHost::listeners() const {
  QStringList keys;
  for (const auto& [key, listener] : d_->listeners) keys << key;
  return keys;
}

QString PeerHost::baseUrl(const QString& key) const {
  const auto& listener = d_->listeners.at(key);
  return (listener.tls ? QStringLiteral("https://") : QStringLiteral("http://")) + key;
}

void PeerHost::setFault(const QString& key, EndpointFault fault) {
  const auto found = d_->listeners.find(key);
  if (found == d_->listeners.end())
    throw std::invalid_argument("no listener " + key.toStdString() + " (listeners: " +
                                listeners().join(QLatin1Char(' ')).toStdString() + ")");
  auto& listener = found->second;
  const bool restart = fault.kind == EndpointFault::Kind::refuse ||
                       fault.kind == EndpointFault::Kind::badCertificate ||
                       listener.fault.kind == EndpointFault::Kind::refuse ||
                       listener.fault.kind == EndpointFault::Kind::badCertificate;
  listener.fault = std::move(fault);
  if (restart) d_->start(key);
}

void PeerHost::clearFaults() {
  for (const QString& key : listeners()) setFault(key, EndpointFault());
}

const std::vector<PeerRequest>& PeerHost::requests() const { return d_->requests; }
void PeerHost::clearRequests() { d_->requests.clear(); }

}  // namespace velmorin::peers
