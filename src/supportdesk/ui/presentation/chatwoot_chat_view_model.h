#pragma once

#include "core/state/presentation/view_model.h"
#include "supportdesk/data/chatwoot_callbacks.h"
#include "supportdesk/ui/chat_messages.h"
#include "supportdesk/ui/presentation/chat_message_list_model.h"

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace velmorin::supportdesk {

class ChatwootClient;

/// The help-desk chat screen: creates a client for its identity when the page is complete,
/// turns the help desk's messages into chat-view messages and the user's input into sends, and
/// disposes the client when the page goes (also one whose creation was still under way).
class ChatwootChatViewModel : public velmorin::ViewModel {
  Q_OBJECT
  QML_ELEMENT
  /// The help desk; empty: the configured one.
  Q_PROPERTY(QString baseUrl MEMBER baseUrl_)
  Q_PROPERTY(QString inboxIdentifier MEMBER inboxIdentifier_)
  /// The signed-in user ("identifier", "name", "email", "avatarUrl"); empty while signed out.
  Q_PROPERTY(QVariantMap user MEMBER user_)
  /// The notice shown when the conversation was resolved.
  Q_PROPERTY(QString resolvedNotice MEMBER resolvedNotice_)
  Q_PROPERTY(QObject* messages READ messages CONSTANT)
  Q_PROPERTY(bool clientReady READ clientReady NOTIFY clientReadyChanged)
  /// Set by the view: the list shows the newest message's end. A new newest message is then
  /// brought into view (showNewest), as is always the user's own new message.
  Q_PROPERTY(bool atNewest MEMBER atNewest_)
  /// The largest help-desk id among the messages shown (0 for none): how far the user saw.
  Q_PROPERTY(qint64 newestServerId READ newestServerId NOTIFY newestServerIdChanged)

 public:
  explicit ChatwootChatViewModel(QObject* parent = nullptr);
  ~ChatwootChatViewModel() override;

  QObject* messages() { return &model_; }
  ChatMessageListModel& model() { return model_; }
  bool clientReady() const { return client_ != nullptr; }
  qint64 newestServerId() const { return newestServerId_; }
  const ChatAuthor& ownAuthor() const { return own_; }

  /// Sends a typed text (nothing for blank text or without a client).
  Q_INVOKABLE void sendText(const QString& text);
  /// Lets the user pick a file and sends it.
  Q_INVOKABLE void attachFile(const QString& dialogTitle);
  /// Sends a picked file: larger than 40 MiB shows the size message instead.
  Q_INVOKABLE void sendPickedFile(const QString& path);
  /// A failed message is sent again; a remote file is opened.
  Q_INVOKABLE void tapMessage(const QString& id);

  /// The callbacks the client reports to (for tests of the conversion as the screen applies it).
  ChatwootCallbacks callbacks();

 Q_SIGNALS:
  void clientReadyChanged();
  void newestServerIdChanged();
  /// A picked file is larger than 40 MiB.
  void attachmentTooLarge();
  /// Every failure of the client; `type` is the type's text form.
  void chatError(const QString& type, const QString& cause);
  /// The view scrolls to the end of the newest message.
  void showNewest();

 protected:
  void bind() override;

 private:
  QCoro::Task<> start();
  QCoro::Task<> pickAndSend(QString title);
  QCoro::Task<> fetchPreview(QString link);

  /// Gives each shown text message with a link the preview fetched for it and starts the fetch
  /// of links seen for the first time.
  void attachPreviews();
  void apply(const std::function<void(ChatMessageList&)>& change);
  void handleError(const ChatwootClientException& e);
  ChatViewMessage convert(const ChatwootMessage& m, const std::optional<QString>& echoId,
                          ChatMessageStatus status = ChatMessageStatus::seen) const;
  qint64 nowMs() const;

  bool atNewest_ = true;
  qint64 newestServerId_ = 0;
  // The change being applied adds the user's own message.
  bool ownSending_ = false;
  QString baseUrl_, inboxIdentifier_, resolvedNotice_;
  QVariantMap user_;
  ChatAuthor own_;
  ChatMessageList list_;
  ChatMessageListModel model_;
  std::shared_ptr<ChatwootClient> client_;
  /// Files the user picked in this screen: the only paths a retry may upload.
  QSet<QString> pickedPaths_;
  /// The preview of each link seen in this screen: none while it is fetched, an empty map when
  /// the link has none (it is never fetched again).
  QHash<QString, std::optional<QVariantMap>> previews_;
};

}  // namespace velmorin::supportdesk
