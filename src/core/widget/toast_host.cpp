#include "core/widget/toast_host.h"

#include <algorithm>

namespace velmorin {

QString toastKindName(ToastKind kind) {
  switch (kind) {
    case ToastKind::info:
      return QStringLiteral("info");
    case ToastKind::error:
      return QStringLiteral("error");
    case ToastKind::success:
      return QStringLiteral("success");
    case ToastKind::warning:
      return QStringLiteral("warning");
  }
  return QStringLiteral("info");
}

ToastHost::ToastHost(Clock& clock, QObject* parent) : QAbstractListModel(parent), clock_(clock) {}

ToastHost::~ToastHost() = default;

ToastItem ToastHost::show(const QString& message, ToastKind kind, Millis duration) {
  const ToastItem item{nextId_++, message, kind, duration};
  const int row = count();
  beginInsertRows(QModelIndex(), row, row);
  // Closed from the event loop rather than inside the timer's own call, which the close ends.
  entries_.push_back({item, clock_.singleShot(duration, [this, id = item.id] {
                        QMetaObject::invokeMethod(
                            this, [this, id] { dismiss(id); }, Qt::QueuedConnection);
                      })});
  endInsertRows();
  Q_EMIT countChanged();
  return item;
}

void ToastHost::dismiss(quint64 id) {
  const auto it = std::find_if(entries_.begin(), entries_.end(),
                               [id](const Entry& e) { return e.item.id == id; });
  if (it == entries_.end()) return;
  const int row = static_cast<int>(it - entries_.begin());
  beginRemoveRows(QModelIndex(), row, row);
  entries_.erase(it);
  endRemoveRows();
  Q_EMIT countChanged();
}

QList<ToastItem> ToastHost::toasts() const {
  QList<ToastItem> items;
  for (const Entry& e : entries_) items << e.item;
  return items;
}

int ToastHost::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant ToastHost::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  const ToastItem& item = entries_[static_cast<size_t>(index.row())].item;
  switch (role) {
    case IdRole:
      return item.id;
    case MessageRole:
      return item.message;
    case KindRole:
      return toastKindName(item.kind);
    default:
      return {};
  }
}

QHash<int, QByteArray> ToastHost::roleNames() const {
  return {{IdRole, "toastId"}, {MessageRole, "message"}, {KindRole, "kind"}};
}

}  // namespace velmorin
