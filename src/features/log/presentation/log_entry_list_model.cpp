#include "features/log/presentation/log_entry_list_model.h"

#include <algorithm>
#include <optional>

namespace velmorin {

namespace {

/// How many entries `next` has in front of the first entry of `current`, when the rest of
/// `next` is `current` or a start of it; none otherwise.
std::optional<qsizetype> prependedCount(const QList<LogEntity>& current,
                                        const QList<LogEntity>& next) {
  if (current.isEmpty()) return std::nullopt;
  for (qsizetype added = 0; added < next.size(); ++added) {
    if (next[added] != current.first()) continue;
    const qsizetype overlap = next.size() - added;
    if (overlap <= current.size() &&
        std::equal(current.begin(), current.begin() + overlap, next.begin() + added))
      return added;
  }
  return std::nullopt;
}

}  // namespace

void LogEntryListModel::setEntries(const QList<LogEntity>& entries) {
  if (entries == entries_) return;
  const std::optional<qsizetype> added = prependedCount(entries_, entries);
  if (!added) {
    beginResetModel();
    entries_ = entries;
    endResetModel();
    return;
  }
  const qsizetype kept = entries.size() - *added;
  if (kept < entries_.size()) {
    beginRemoveRows({}, static_cast<int>(kept), static_cast<int>(entries_.size() - 1));
    entries_.resize(kept);
    endRemoveRows();
  }
  if (*added > 0) {
    beginInsertRows({}, 0, static_cast<int>(*added - 1));
    entries_ = entries;
    endInsertRows();
  }
}

int LogEntryListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant LogEntryListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= entries_.size()) return {};
  const LogEntity& entity = entries_[index.row()];
  switch (role) {
    case LevelRole:
      return entity.level ? logLevelWord(*entity.level) : QString();
    case LevelColorRole:
      return entity.level ? levelColor(*entity.level) : QColor();
    case TimeRole:
      return entity.time ? entity.time->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                         : QString();
    case MessageRole:
      return entity.message;
    default:
      return {};
  }
}

QHash<int, QByteArray> LogEntryListModel::roleNames() const {
  return {{LevelRole, "level"},
          {LevelColorRole, "levelColor"},
          {TimeRole, "time"},
          {MessageRole, "message"}};
}

QColor LogEntryListModel::levelColor(LogLevel level) {
  switch (level) {
    case LogLevel::trace:
      return QColor(0x40, 0xC4, 0xFF);  // light blue accent
    case LogLevel::debug:
      return QColor(0x9E, 0x9E, 0x9E);  // grey
    case LogLevel::info:
      return QColor(0x8B, 0xC3, 0x4A);  // light green
    case LogLevel::warn:
      return QColor(0xFF, 0x98, 0x00);  // orange
    case LogLevel::error:
      return QColor(0xFF, 0x52, 0x52);  // red accent
    case LogLevel::fatal:
    case LogLevel::panic:
      break;
  }
  return QColor(0xF4, 0x43, 0x36);  // red
}

}  // namespace velmorin
