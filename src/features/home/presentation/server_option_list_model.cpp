#include "features/home/presentation/server_option_list_model.h"

#include "features/home/model/server_marking.h"
#include "features/server/model/server_display_name.h"

namespace velmorin {

void ServerOptionListModel::setRows(QList<ServerEntity> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

void ServerOptionListModel::setLive(std::optional<int> selectedRow, bool anyListedPremium,
                                    QString automaticText, QString findingText) {
  selectedRow_ = selectedRow;
  anyListedPremium_ = anyListedPremium;
  automaticText_ = std::move(automaticText);
  findingText_ = std::move(findingText);
  if (!rows_.isEmpty()) Q_EMIT dataChanged(index(0), index(int(rows_.size()) - 1));
}

void ServerOptionListModel::setUnavailable(QSet<int> rows, QString timeoutText) {
  if (rows == unavailable_ && timeoutText == timeoutText_) return;
  unavailable_ = std::move(rows);
  timeoutText_ = std::move(timeoutText);
  if (!rows_.isEmpty()) Q_EMIT dataChanged(index(0), index(int(rows_.size()) - 1));
}

int ServerOptionListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(rows_.size());
}

QVariant ServerOptionListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size()) return {};
  const ServerEntity& server = rows_[index.row()];
  // The automatic row is the first; a server of the list is never the automatic entity.
  const bool isAuto = index.row() == 0;
  const bool selected = selectedRow_ == index.row();
  const bool premium = optionMarkedPremium(server, isAuto, anyListedPremium_);
  switch (role) {
    case TitleRole:
      return serverDisplayName(server, automaticText_);
    case IsAutoRole:
      return isAuto;
    case SelectedRole:
      return selected;
    case PremiumRole:
      return premium;
    case GlyphRole:
      if (selected) return QStringLiteral("selected");
      if (premium && !isAuto) return QStringLiteral("premium");
      return isAuto ? QStringLiteral("auto") : QStringLiteral("server");
    case ToneRole:
      if (selected) return premium ? QStringLiteral("amber") : QStringLiteral("primary");
      return premium ? QStringLiteral("amber") : QStringLiteral("default");
    case TrailingTextRole:
      if (unavailable_.contains(index.row())) return timeoutText_;
      return isAuto && !premium ? findingText_ : QString();
    case UnavailableRole:
      return unavailable_.contains(index.row());
    default:
      return {};
  }
}

QHash<int, QByteArray> ServerOptionListModel::roleNames() const {
  return {{TitleRole, "title"},
          {IsAutoRole, "isAuto"},
          {SelectedRole, "selected"},
          {PremiumRole, "premium"},
          {GlyphRole, "glyph"},
          {ToneRole, "tone"},
          {TrailingTextRole, "trailingText"},
          {UnavailableRole, "unavailable"}};
}

}  // namespace velmorin
