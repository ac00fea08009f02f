#include "supportdesk/data/remote/service/chatwoot_client_service.h"

#include "core/http_client/websocket_limits.h"
#include "supportdesk/data/remote/chatwoot_client_exception.h"
#include "supportdesk/data/remote/responses/chatwoot_event.h"
#include "supportdesk/data/remote/service/chatwoot_call.h"
#include "supportdesk/data/remote/service/chatwoot_client_api_interceptor.h"
#include "supportdesk/data/remote/service/chatwoot_multipart.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebSocket>

#include <algorithm>

namespace velmorin::supportdesk {

namespace {

const QString kContactPath = QStringLiteral(
    "/public/api/v1/inboxes/{INBOX_IDENTIFIER}/contacts/"
    "{CONTACT_IDENTIFIER}");
const QString kConversationsPath = kContactPath + QStringLiteral("/conversations");
const QString kMessagesPath =
    kConversationsPath + QStringLiteral("/{CONVERSATION_IDENTIFIER}/messages");

template <typename T>
QList<T> readList(const QByteArray& body) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
  if (error.error != QJsonParseError::NoError || !doc.isArray())
    throw ChatwootTypeError("the answer is not a JSON list");
  QList<T> out;
  for (const QJsonValue& v : doc.array()) {
    if (!v.isObject()) throw ChatwootTypeError("a list element is not an object");
    out.append(T::fromJson(v.toObject()));
  }
  return out;
}

ChatwootMessage readMessage(const QByteArray& body) {
  return ChatwootMessage::fromJson(chatwoot_json::parseObject(body));
}

}  // namespace

struct ChatwootClientService::Impl {
  QString baseUrl;
  Clock& clock;
  ChatwootHttpClient http;
  StreamController<QByteArray> frames;
  StreamController<int> losses;
  std::unique_ptr<QWebSocket> socket;
  TimerHandle reopenTimer;
  int failedOpens = 0;
  bool closing = false;

  Impl(QString base, QString inbox, LocalStorage storage, Clock& clock)
      : baseUrl(base),
        clock(clock),
        http(base, clock,
             [interceptor = std::make_shared<ChatwootClientApiInterceptor>(
                  std::move(inbox), std::move(storage),
                  std::make_shared<ChatwootClientAuthService>(base, clock), clock)](
                 ChatwootHttpRequest r) { return interceptor->onRequest(std::move(r)); }) {}

  // The channel closed without being asked to: it opens again after a pause that doubles with
  // each open that failed in a row.
  void scheduleReopen(const std::weak_ptr<Impl>& weak) {
    if (closing || reopenTimer.isActive()) return;
    losses.add(failedOpens);
    const Millis delay = reopenDelay(failedOpens++);
    reopenTimer = clock.singleShot(delay, [weak] {
      auto d = weak.lock();
      if (!d || d->closing || !d->socket) return;
      d->socket->open(QUrl(pushChannelUrl(d->baseUrl)));
    });
  }

  ~Impl() {
    reopenTimer.cancel();
    if (socket) {
      socket->disconnect();
      socket->abort();
    }
  }
};

ChatwootClientService::ChatwootClientService(QString baseUrl, QString inboxIdentifier,
                                             LocalStorage storage, Clock& clock)
    : d_(std::make_shared<Impl>(std::move(baseUrl), std::move(inboxIdentifier), std::move(storage),
                                clock)) {}

ChatwootClientService::~ChatwootClientService() = default;

QCoro::Task<ChatwootContact> ChatwootClientService::getContact() {
  return chatwootCall(d_->http, ChatwootHttpRequest{"GET", kContactPath},
                      ChatwootClientExceptionType::GET_CONTACT_FAILED, [](const QByteArray& b) {
                        return ChatwootContact::fromJson(chatwoot_json::parseObject(b));
                      });
}

QCoro::Task<QList<ChatwootConversation>> ChatwootClientService::getConversations() {
  return chatwootCall(d_->http, ChatwootHttpRequest{"GET", kConversationsPath},
                      ChatwootClientExceptionType::GET_CONVERSATION_FAILED,
                      readList<ChatwootConversation>);
}

QCoro::Task<QList<ChatwootMessage>> ChatwootClientService::getAllMessages() {
  return chatwootCall(d_->http, ChatwootHttpRequest{"GET", kMessagesPath},
                      ChatwootClientExceptionType::GET_MESSAGES_FAILED, readList<ChatwootMessage>);
}

QCoro::Task<ChatwootMessage> ChatwootClientService::createMessage(
    ChatwootNewMessageRequest request) {
  return chatwootCall(
      d_->http, ChatwootHttpRequest{"POST", kMessagesPath, "application/json", request.toJson()},
      ChatwootClientExceptionType::SEND_MESSAGE_FAILED, readMessage);
}

QCoro::Task<ChatwootMessage> ChatwootClientService::createMessageWithAttachments(
    ChatwootNewMessageRequest request, QStringList filePaths) {
  QList<MultipartFile> files;
  for (const QString& path : filePaths) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
      throw ChatwootClientException(
          QStringLiteral("cannot read the attachment ") + QFileInfo(path).fileName(),
          ChatwootClientExceptionType::SEND_MESSAGE_FAILED);
    files.append({QFileInfo(path).fileName(), mediaTypeForFile(path), file.readAll()});
  }
  const MultipartBody form = buildMultipart(
      {{"content", request.content}, {"echo_id", request.echoId}}, "attachments[]", files);
  auto call = chatwootCall(d_->http,
                           ChatwootHttpRequest{"POST", kMessagesPath, form.contentType, form.body},
                           ChatwootClientExceptionType::SEND_MESSAGE_FAILED, readMessage);
  co_return co_await call;
}

void ChatwootClientService::startWebSocketConnection(std::optional<QString> pubsubToken) {
  if (d_->socket) return;
  d_->socket = std::make_unique<QWebSocket>();
  QWebSocket* socket = d_->socket.get();
  limitWebSocket(*socket, ReplyKind::helpDeskPush, QStringLiteral("ChatwootPushChannel"));
  std::weak_ptr<Impl> weak = d_;
  QObject::connect(socket, &QWebSocket::connected, socket, [socket, pubsubToken, weak] {
    if (auto d = weak.lock()) d->failedOpens = 0;
    socket->sendTextMessage(QString::fromUtf8(subscribeFrame(pubsubToken)));
  });
  QObject::connect(socket, &QWebSocket::stateChanged, socket,
                   [weak](QAbstractSocket::SocketState state) {
                     if (state != QAbstractSocket::UnconnectedState) return;
                     if (auto d = weak.lock()) d->scheduleReopen(weak);
                   });
  QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [weak](const QString& frame) {
    if (auto d = weak.lock()) d->frames.add(frame.toUtf8());
  });
  socket->open(QUrl(pushChannelUrl(d_->baseUrl)));
}

bool ChatwootClientService::hasOpenedChannel() const { return d_->socket != nullptr; }

void ChatwootClientService::sendAction(std::optional<QString> pubsubToken, ChatwootActionType) {
  if (!d_->socket || d_->socket->state() != QAbstractSocket::ConnectedState) return;
  d_->socket->sendTextMessage(QString::fromUtf8(presenceFrame(pubsubToken)));
}

Stream<QByteArray> ChatwootClientService::incomingFrames() const { return d_->frames.stream(); }

Stream<int> ChatwootClientService::channelLost() const { return d_->losses.stream(); }

Millis ChatwootClientService::reopenDelay(int failedOpens) {
  Millis delay = kFirstReopenDelay;
  for (int i = 0; i < failedOpens && delay < kLongestReopenDelay; ++i) delay *= 2;
  return std::min(delay, kLongestReopenDelay);
}

void ChatwootClientService::closeWebSocket() {
  d_->closing = true;
  d_->reopenTimer.cancel();
  if (!d_->socket) return;
  // A channel still (re)opening has nobody to say goodbye to.
  if (d_->socket->state() == QAbstractSocket::ConnectedState)
    d_->socket->close();
  else
    d_->socket->abort();
}

}  // namespace velmorin::supportdesk
