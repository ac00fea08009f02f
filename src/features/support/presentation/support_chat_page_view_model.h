#pragma once

#include "core/widget/presentation/page_view_model.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QDateTime>
#include <QVariantMap>

#include <optional>

namespace velmorin {

/// The support page: the help-desk chat of the current identity (the signed-in user, else the
/// anonymous one). Marks every reply read when shown, and when it goes those its chat showed
/// until it was closed (a reply that arrives while it closes stays unread). A failure whose cause
/// holds "404" (the desk forgot the stored contact or conversation) resets the chat at most once
/// per 30 s: the old chat goes, every stored help-desk record is cleared, a new chat starts and
/// the toast says so.
class SupportChatPageViewModel : public velmorin::PageViewModel {
  Q_OBJECT
  QML_ELEMENT
  /// Changes whenever the chat is to be replaced by a new one (a reset, another identity).
  Q_PROPERTY(QString chatIdentity READ chatIdentity NOTIFY chatChanged)
  /// False while a reset tears the chat down.
  Q_PROPERTY(bool chatShown READ chatShown NOTIFY chatChanged)
  /// "identifier", "name", "email" of the signed-in user; empty while signed out.
  Q_PROPERTY(QVariantMap user READ user NOTIFY chatChanged)

 public:
  static constexpr qint64 kAutomaticResetGapMs = 30000;

  using PageViewModel::PageViewModel;
  ~SupportChatPageViewModel() override;

  QString chatIdentity() const;
  bool chatShown() const { return chatShown_; }
  QVariantMap user() const { return user_; }
  int resetCount() const { return resetCount_; }

  Q_INVOKABLE void close();
  /// The chat showed the help desk's messages up to `serverId`.
  Q_INVOKABLE void noteShown(qint64 serverId);
  /// The largest help-desk id the chat showed while the page was open.
  qint64 shownUpTo() const { return shownUpTo_; }
  /// The chat's failure (`type` in its text form): logged; a help desk that cannot be reached
  /// (no answer, or a 5xx one) shows the toast that support is unavailable; a "404" may reset the
  /// chat.
  Q_INVOKABLE void handleChatError(const QString& type, const QString& cause);

  /// Clears every stored help-desk record and starts a new chat; `toast` is shown afterwards
  /// while the page is. A reset while one runs is ignored.
  QCoro::Task<> resetChat(std::optional<QString> toast);

 Q_SIGNALS:
  void chatChanged();

 protected:
  void bind() override;

 private:
  void markAllRead(std::optional<qint64> seenUpTo = std::nullopt);

  QVariantMap user_;
  qint64 shownUpTo_ = 0;
  bool closing_ = false;
  int resetCount_ = 0;
  bool chatShown_ = true;
  bool resetting_ = false;
  std::optional<QDateTime> lastAutomaticReset_;
};

}  // namespace velmorin
