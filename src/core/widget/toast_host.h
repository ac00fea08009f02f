#pragma once

#include "core/async/clock.h"

#include <QAbstractListModel>

#include <vector>

namespace velmorin {

/// The kinds of toast the toast layer draws, each with its own icon and colours.
enum class ToastKind { info, error, success, warning };

/// One toast as shown.
struct ToastItem {
  quint64 id = 0;
  QString message;
  ToastKind kind = ToastKind::info;
  Millis duration{0};
  friend bool operator==(const ToastItem&, const ToastItem&) = default;
};

/// The toasts shown on one window, newest last; the toast layer of the window draws them. Each
/// toast closes itself when its duration has passed on the clock, or earlier when dismissed.
class ToastHost : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  enum Role { IdRole = Qt::UserRole + 1, MessageRole, KindRole };

  explicit ToastHost(Clock& clock = Clock::system(), QObject* parent = nullptr);
  ~ToastHost() override;

  /// Shows a toast; it closes after `duration`.
  ToastItem show(const QString& message, ToastKind kind, Millis duration);
  /// Closes a toast before its time (the user closed it); an unknown id changes nothing.
  Q_INVOKABLE void dismiss(quint64 id);

  int count() const { return static_cast<int>(entries_.size()); }
  QList<ToastItem> toasts() const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void countChanged();

 private:
  struct Entry {
    ToastItem item;
    TimerHandle closer;
  };
  Clock& clock_;
  std::vector<Entry> entries_;
  quint64 nextId_ = 1;
};

/// "info", "error", "success" or "warning".
QString toastKindName(ToastKind kind);

}  // namespace velmorin
