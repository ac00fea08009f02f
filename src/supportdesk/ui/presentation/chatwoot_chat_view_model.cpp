#include "supportdesk/ui/presentation/chatwoot_chat_view_model.h"

#include "core/async/fire_and_forget.h"
#include "core/state/clock_provider.h"
#include "supportdesk/chatwoot_client.h"
#include "supportdesk/help_desk_server.h"
#include "supportdesk/ui/attachment_picker.h"
#include "supportdesk/ui/link_preview_fetcher.h"
#include "utils/uri_utils.h"

#include <QFileInfo>
#include <QPointer>
#include <functional>

#include <algorithm>
#include <utility>

namespace velmorin::supportdesk {

ChatwootChatViewModel::ChatwootChatViewModel(QObject* parent) : ViewModel(parent) {}

ChatwootChatViewModel::~ChatwootChatViewModel() {
  if (client_) client_->dispose();
}

qint64 ChatwootChatViewModel::nowMs() const {
  return container().read(clockProvider)->currentDateTime().toMSecsSinceEpoch();
}

void ChatwootChatViewModel::bind() {
  const QString identifier = user_.value(QStringLiteral("identifier")).toString();
  own_ = ChatAuthor{identifier.isEmpty() ? newMessageId() : identifier,
                    user_.value(QStringLiteral("name")).toString(),
                    user_.value(QStringLiteral("avatarUrl")).toString()};
  model_.setOwnAuthorId(own_.id);
  fireAndForget(start());
}

ChatViewMessage ChatwootChatViewModel::convert(const ChatwootMessage& m,
                                               const std::optional<QString>& echoId,
                                               ChatMessageStatus status) const {
  return chatwootMessageToTextMessage(m, own_, echoId, status);
}

void ChatwootChatViewModel::apply(const std::function<void(ChatMessageList&)>& change) {
  const QString newest = list_.messages().isEmpty() ? QString() : list_.messages().first().id;
  const bool ownSending = std::exchange(ownSending_, false);
  change(list_);
  attachPreviews();
  model_.setMessages(list_.messages());
  qint64 newestServerId = 0;
  for (const ChatViewMessage& m : list_.messages())
    newestServerId = std::max(newestServerId, m.serverId);
  if (std::exchange(newestServerId_, newestServerId) != newestServerId)
    Q_EMIT newestServerIdChanged();
  // A new newest message: the user's own always comes into view, another one while the list
  // showed the newest end.
  const QString now = list_.messages().isEmpty() ? QString() : list_.messages().first().id;
  if (now != newest && !now.isEmpty() && (ownSending || atNewest_)) Q_EMIT showNewest();
}

void ChatwootChatViewModel::attachPreviews() {
  static const QString kPreviewData = QStringLiteral("previewData");
  QList<ChatViewMessage> withPreview;
  for (const ChatViewMessage& m : list_.messages()) {
    if (m.kind != ChatMessageKind::text) continue;
    const std::optional<QString> link = previewLinkIn(m.text);
    if (!link) continue;
    const auto known = previews_.constFind(*link);
    if (known == previews_.constEnd()) {
      previews_.insert(*link, std::nullopt);
      fireAndForget(fetchPreview(*link));
    } else if (*known && !(*known)->isEmpty() &&
               m.metadata.value(kPreviewData).toMap() != **known) {
      ChatViewMessage updated = m;
      updated.metadata.insert(kPreviewData, **known);
      withPreview << updated;
    }
  }
  for (const ChatViewMessage& m : std::as_const(withPreview)) list_.replace(m);
}

QCoro::Task<> ChatwootChatViewModel::fetchPreview(QString link) {
  QPointer<ChatwootChatViewModel> self(this);
  auto fetcher = container().read(linkPreviewFetcherProvider);
  auto fetching = fetcher->fetch(link);
  const std::optional<LinkPreview> preview = co_await fetching;
  if (!self) co_return;
  self->previews_.insert(link, preview ? preview->toMap() : QVariantMap());
  if (!preview) co_return;
  // The messages that show the link (if any are still shown) change after the current frame.
  QMetaObject::invokeMethod(
      self.data(), [self] { self->apply([](ChatMessageList&) {}); }, Qt::QueuedConnection);
}

ChatwootCallbacks ChatwootChatViewModel::callbacks() {
  QPointer<ChatwootChatViewModel> self(this);
  ChatwootCallbacks c;
  c.onWelcome = c.onPing = c.onSubscriptionConfirmed = c.onTypingStarted =
      c.onTypingStopped = [] {};
  c.onMessageReceived = [self](const ChatwootMessage& m) {
    if (!self) return;
    const ChatViewMessage message = self->convert(m, std::nullopt);
    self->apply([&](ChatMessageList& l) { l.add(message); });
  };
  c.onMessageUpdated = [self](const ChatwootMessage& m) {
    if (!self) return;
    const ChatViewMessage message = self->convert(m, QString::number(m.id));
    self->apply([&](ChatMessageList& l) { l.replace(message); });
  };
  c.onMessageDelivered = [self](const ChatwootMessage& m, const QString& echoId) {
    if (!self) return;
    const ChatViewMessage message = self->convert(m, echoId, ChatMessageStatus::delivered);
    self->apply([&](ChatMessageList& l) { l.handleSent(message); });
  };
  c.onMessageSent = [self](const ChatwootMessage& m, const QString& echoId) {
    if (!self) return;
    const ChatViewMessage message = self->convert(m, echoId);
    self->apply([&](ChatMessageList& l) { l.handleSent(message); });
  };
  c.onStoredMessagesLoaded = [self](const QList<ChatwootMessage>& list) {
    if (!self) return;
    QList<ChatViewMessage> converted;
    for (const ChatwootMessage& m : list) converted << self->convert(m, std::nullopt);
    self->apply([&](ChatMessageList& l) { l.setAll(converted); });
  };
  c.onMessagesLoaded = [self](const QList<ChatwootMessage>& list) {
    if (!self) return;
    QList<ChatViewMessage> converted;
    for (const ChatwootMessage& m : list) converted << self->convert(m, std::nullopt);
    const qint64 now = self->nowMs();
    self->apply([&](ChatMessageList& l) { l.merge(converted, now); });
  };
  c.onConversationResolved = [self] {
    if (!self) return;
    ChatViewMessage notice;
    notice.author = ChatAuthor{newMessageId(), QStringLiteral("Bot"),
                               self->container().read(helpDeskServerProvider).botAvatarUrl};
    notice.createdAt = self->nowMs();
    notice.id = newMessageId();
    notice.status = ChatMessageStatus::delivered;
    notice.text = self->resolvedNotice_;
    self->apply([&](ChatMessageList& l) { l.add(notice); });
  };
  c.onError = [self](const ChatwootClientException& e) {
    if (self) self->handleError(e);
  };
  return c;
}

void ChatwootChatViewModel::handleError(const ChatwootClientException& e) {
  // A failure that carries an echo id came from a send, also one whose contact or conversation
  // could not be created: that message failed and can be tapped to retry.
  if (e.data()) apply([&](ChatMessageList& l) { l.markFailed(*e.data()); });
  Q_EMIT chatError(toString(e.type()), e.cause());
}

QCoro::Task<> ChatwootChatViewModel::start() {
  QPointer<ChatwootChatViewModel> self(this);
  const HelpDeskServer server = container().read(helpDeskServerProvider);
  const QString baseUrl = baseUrl_.isEmpty() ? server.baseUrl : baseUrl_;
  const QString inbox = inboxIdentifier_.isEmpty() ? server.inboxIdentifier : inboxIdentifier_;
  std::optional<ChatwootUser> user;
  if (!user_.isEmpty()) {
    const std::function<std::optional<QString>(const char*)> text =
        [this](const char* key) -> std::optional<QString> {
      const QString v = user_.value(QLatin1String(key)).toString();
      return v.isEmpty() ? std::nullopt : std::optional<QString>(v);
    };
    user = ChatwootUser{text("identifier"), std::nullopt, text("name"), text("email"),
                        text("avatarUrl")};
  }
  Clock& clock = *container().read(clockProvider);
  std::shared_ptr<ChatwootClient> client;
  std::optional<QString> failure;
  try {
    auto creating = ChatwootClient::create(baseUrl, inbox, user, callbacks(), clock);
    client = co_await creating;
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  if (!self) {
    // The screen went while the client was being made: it goes too.
    if (client) client->dispose();
    co_return;
  }
  if (failure) {
    handleError(
        ChatwootClientException(*failure, ChatwootClientExceptionType::CREATE_CLIENT_FAILED));
    co_return;
  }
  client_ = client;
  Q_EMIT clientReadyChanged();
  fireAndForget(client->loadMessages());
}

void ChatwootChatViewModel::sendText(const QString& text) {
  if (!client_ || text.trimmed().isEmpty()) return;
  ChatViewMessage message;
  message.author = own_;
  message.createdAt = nowMs();
  message.id = newMessageId();
  message.status = ChatMessageStatus::sending;
  message.text = text;
  ownSending_ = true;
  apply([&](ChatMessageList& l) { l.add(message); });
  fireAndForget(client_->sendMessage(text, message.id));
}

void ChatwootChatViewModel::attachFile(const QString& dialogTitle) {
  if (client_) fireAndForget(pickAndSend(dialogTitle));
}

QCoro::Task<> ChatwootChatViewModel::pickAndSend(QString title) {
  QPointer<ChatwootChatViewModel> self(this);
  auto picker = container().read(attachmentPickerProvider);
  auto picking = picker->pickFile(title);
  const std::optional<QString> path = co_await picking;
  if (self && path) self->sendPickedFile(*path);
}

void ChatwootChatViewModel::sendPickedFile(const QString& path) {
  if (!client_) return;
  const QFileInfo file(path);
  if (!file.isFile()) return;
  if (file.size() > kMaxAttachmentBytes) {
    Q_EMIT attachmentTooLarge();
    return;
  }
  ChatViewMessage message;
  message.author = own_;
  message.createdAt = nowMs();
  message.id = newMessageId();
  message.status = ChatMessageStatus::sending;
  message.name = pickedFileName(path);
  message.kind = isImageFileName(message.name) ? ChatMessageKind::image : ChatMessageKind::file;
  message.size = file.size();
  message.uri = path;
  message.localFile = true;
  pickedPaths_.insert(path);
  ownSending_ = true;
  apply([&](ChatMessageList& l) { l.add(message); });
  fireAndForget(client_->sendMessageWithAttachments(message.id, {path}));
}

void ChatwootChatViewModel::tapMessage(const QString& id) {
  const qsizetype at = list_.indexOf(id);
  if (at < 0) return;
  ChatViewMessage message = list_.messages()[at];
  if (message.status != ChatMessageStatus::error) {
    if (message.kind == ChatMessageKind::file && isWebUrl(message.uri))
      fireAndForget(UriUtils::tryLaunch(QUrl(message.uri)));
    return;
  }
  if (!client_) return;
  if (message.kind == ChatMessageKind::text) {
    message.status = ChatMessageStatus::sending;
    apply([&](ChatMessageList& l) { l.replace(message); });
    fireAndForget(client_->sendMessage(message.text, message.id));
  } else if (message.localFile && pickedPaths_.contains(message.uri)) {
    message.status = ChatMessageStatus::sending;
    apply([&](ChatMessageList& l) { l.replace(message); });
    fireAndForget(client_->sendMessageWithAttachments(message.id, {message.uri}));
  }
}

}  // namespace velmorin::supportdesk
