// The backend client's realtime side: one WebSocket per subscription, opened again after drops.

#include "core/appwrite/appwrite_client.h"

#include "core/appwrite/appwrite_client_impl.h"
#include "core/appwrite/appwrite_exception.h"
#include "core/appwrite/persistent_cookie_jar.h"
#include "core/http_client/websocket_limits.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkCookie>
#include <QSslCertificate>
#include <QSslError>
#include <QWebSocket>

#include <array>

namespace velmorin {

bool certificateNamesHost(const QSslCertificate& certificate, const QString& host) {
  const auto matches = [&host](const QString& pattern) {
    if (pattern.compare(host, Qt::CaseInsensitive) == 0) return true;
    if (!pattern.startsWith(QStringLiteral("*."))) return false;
    const qsizetype dot = host.indexOf(QLatin1Char('.'));
    return dot > 0 && host.mid(dot + 1).compare(pattern.mid(2), Qt::CaseInsensitive) == 0;
  };
  const QList<QString> names = certificate.subjectAlternativeNames().values(QSsl::DnsEntry);
  if (!names.isEmpty()) return std::any_of(names.begin(), names.end(), matches);
  const QStringList commonNames = certificate.subjectInfo(QSslCertificate::CommonName);
  return std::any_of(commonNames.begin(), commonNames.end(), matches);
}

namespace {

constexpr std::array<Millis, 4> kReconnectDelays{Millis(1000), Millis(2000), Millis(5000),
                                                 Millis(10000)};
constexpr Millis kHeartbeat{20000};
// The backend closes with this code when the subscription itself is refused; no reconnect then.
constexpr int kPolicyViolation = 1008;

QStringList texts(const QJsonValue& value) {
  QStringList list;
  for (const QJsonValue& item : value.toArray()) list << item.toString();
  return list;
}

class RealtimeChannel : public std::enable_shared_from_this<RealtimeChannel> {
 public:
  RealtimeChannel(std::shared_ptr<AppwriteClient::Impl> client, QStringList channels,
                  StreamController<AppwriteRealtimeMessage> controller)
      : client_(std::move(client)),
        channels_(std::move(channels)),
        controller_(std::move(controller)) {}

  void start() {
    active_ = true;
    open();
  }

  // The last listener left: closes and lets go of the stream.
  void stop() {
    active_ = false;
    reconnect_.cancel();
    heartbeat_.cancel();
    if (socket_) {
      socket_->disconnect();
      socket_->close();
      socket_.reset();
    }
    controller_.setOnListen({});
    controller_.setOnCancel({});
  }

 private:
  Clock& clock() const { return client_->config.clock ? *client_->config.clock : Clock::system(); }

  void open() {
    QList<QPair<QString, QString>> query{{QStringLiteral("project"), client_->config.projectId}};
    for (const QString& channel : channels_) query.append({QStringLiteral("channels[]"), channel});
    QNetworkRequest request =
        client_->request(QStringLiteral("/realtime"), query, QStringLiteral("wss"));
    QUrl cookieUrl = request.url();
    cookieUrl.setScheme(QStringLiteral("https"));
    QByteArray cookies;
    for (const QNetworkCookie& cookie : client_->jar->cookiesForUrl(cookieUrl)) {
      if (!cookies.isEmpty()) cookies += "; ";
      cookies += cookie.toRawForm(QNetworkCookie::NameAndValueOnly);
    }
    if (!cookies.isEmpty()) request.setRawHeader("Cookie", cookies);

    // The request carries the Origin header; the socket adds none of its own.
    socket_.reset(new QWebSocket);
    QWebSocket* socket = socket_.get();
    socket->setSslConfiguration(client_->ssl);
    limitWebSocket(*socket, ReplyKind::backendRealtime, QStringLiteral("AppwriteRealtime"));
    const std::weak_ptr<RealtimeChannel> weak = weak_from_this();
    const bool address = client_->isAddressEndpoint() && !client_->config.tlsHostName.isEmpty();
    const QString name = client_->config.tlsHostName;
    // QWebSocket cannot validate another name than the URL's host: with an address endpoint
    // the only error let pass is that mismatch, and only when the (otherwise valid) chain's
    // certificate names the configured host.
    QObject::connect(socket, &QWebSocket::sslErrors, socket,
                     [socket, address, name](const QList<QSslError>& errors) {
                       if (!address || errors.isEmpty()) return;
                       for (const QSslError& error : errors)
                         if (error.error() != QSslError::HostNameMismatch) return;
                       if (!certificateNamesHost(errors.first().certificate(), name)) return;
                       socket->ignoreSslErrors();
                     });
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [weak](const QString& text) {
      if (auto self = weak.lock()) self->received(text);
    });
    QObject::connect(socket, &QWebSocket::disconnected, socket, [weak] {
      if (auto self = weak.lock()) self->dropped();
    });
    socket->open(request);
  }

  void received(const QString& text) {
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString type = message.value(QStringLiteral("type")).toString();
    const QJsonObject data = message.value(QStringLiteral("data")).toObject();
    if (type == QStringLiteral("connected")) {
      attempts_ = 0;
      beat();
    } else if (type == QStringLiteral("event")) {
      controller_.add(AppwriteRealtimeMessage{texts(data.value(QStringLiteral("events"))),
                                              texts(data.value(QStringLiteral("channels"))),
                                              data.value(QStringLiteral("timestamp")).toString(),
                                              data.value(QStringLiteral("payload")).toObject()});
    } else if (type == QStringLiteral("error")) {
      const int code = data.value(QStringLiteral("code")).toInt();
      controller_.addError(
          AnyError::of(AppwriteException(data.value(QStringLiteral("message")).toString(),
                                         QStringLiteral("realtime"), code, text.toUtf8())));
    }
  }

  void beat() {
    heartbeat_ = clock().singleShot(kHeartbeat, [weak = weak_from_this()] {
      auto self = weak.lock();
      if (!self || !self->socket_) return;
      self->socket_->sendTextMessage(QStringLiteral("{\"type\":\"ping\"}"));
      self->beat();
    });
  }

  void dropped() {
    heartbeat_.cancel();
    const int closeCode = socket_ ? static_cast<int>(socket_->closeCode()) : 0;
    if (socket_) {
      socket_->disconnect();
      socket_.reset();
    }
    if (!active_ || closeCode == kPolicyViolation) return;
    const Millis delay =
        kReconnectDelays[std::min<std::size_t>(attempts_, kReconnectDelays.size() - 1)];
    ++attempts_;
    reconnect_ = clock().singleShot(delay, [weak = weak_from_this()] {
      if (auto self = weak.lock(); self && self->active_) self->open();
    });
  }

  std::shared_ptr<AppwriteClient::Impl> client_;
  QStringList channels_;
  StreamController<AppwriteRealtimeMessage> controller_;
  std::unique_ptr<QWebSocket, AppwriteClient::Impl::DeleteLater> socket_;
  TimerHandle reconnect_;
  TimerHandle heartbeat_;
  std::size_t attempts_ = 0;
  bool active_ = false;
};

}  // namespace

Stream<AppwriteRealtimeMessage> AppwriteClient::subscribe(QStringList channels) const {
  StreamController<AppwriteRealtimeMessage> controller;
  if (!configured() || !d_->manager) {
    controller.addError(AnyError::of(Impl::notConfigured()));
    return controller.stream();
  }
  auto channel = std::make_shared<RealtimeChannel>(d_, std::move(channels), controller);
  controller.setOnListen([channel] { channel->start(); });
  controller.setOnCancel([channel] { channel->stop(); });
  return controller.stream();
}

}  // namespace velmorin
