#pragma once

#include "core/state/presentation/view_model.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>

namespace velmorin {

/// The title bar's support button: the unread count of the help desk's replies (its first
/// display starts the counter for the rest of the run), the page opener and the one-time hint:
/// on the very first display the badge pulses and the tooltip shows from 2 s to 8 s.
class SupportChatButtonViewModel : public velmorin::ViewModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(int unreadCount READ unreadCount NOTIFY unreadCountChanged)
  Q_PROPERTY(bool hintActive READ hintActive NOTIFY hintActiveChanged)

 public:
  static constexpr Millis kHintDelay{2000};
  static constexpr Millis kHintDuration{6000};
  static inline const QString kHintShownKey = QStringLiteral("support_chat_hint_shown");

  using ViewModel::ViewModel;

  int unreadCount() const { return unreadCount_; }
  bool hintActive() const { return hintActive_; }

  Q_INVOKABLE void open();

 Q_SIGNALS:
  void unreadCountChanged();
  void hintActiveChanged();

 protected:
  void bind() override;

 private:
  QCoro::Task<> showHintOnce();
  void setHintActive(bool active);

  int unreadCount_ = 0;
  bool hintActive_ = false;
};

}  // namespace velmorin
