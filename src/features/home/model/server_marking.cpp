#include "features/home/model/server_marking.h"

#include <algorithm>

namespace velmorin {

bool anyPremium(const QList<ServerEntity>& servers) {
  return std::any_of(servers.begin(), servers.end(),
                     [](const ServerEntity& s) { return s.isPremium(); });
}

bool selectorMarkedPremium(const ServerEntity& selected, const QList<ServerEntity>& servers) {
  if (selected.isPremium()) return true;
  return selected == ServerEntity::automatic() && anyPremium(servers);
}

bool optionMarkedPremium(const ServerEntity& server, bool isAuto, bool anyListedPremium) {
  return isAuto ? anyListedPremium : server.isPremium();
}

QList<ServerEntity> serverSheetRows(const QList<ServerEntity>& servers) {
  QList<ServerEntity> rows;
  rows.reserve(servers.size() + 1);
  rows << ServerEntity::automatic();
  rows << servers;
  return rows;
}

QSet<int> unavailableSheetRows(const QList<ServerEntity>& rows,
                               const QSet<QString>& unavailableTags,
                               const std::function<QString(const ServerEntity&)>& tagOf) {
  QSet<int> out;
  if (unavailableTags.isEmpty()) return out;
  for (int i = 1; i < rows.size(); ++i) {
    if (unavailableTags.contains(tagOf(rows[i]))) out.insert(i);
  }
  return out;
}

std::optional<int> selectedSheetRow(const QList<ServerEntity>& rows, const ServerEntity& selected) {
  const qsizetype i = rows.indexOf(selected);
  if (i < 0) return std::nullopt;
  return int(i);
}

double sheetScrollTarget(std::optional<int> selectedRow, double viewportHeight,
                         double maxScrollExtent) {
  if (!selectedRow) return 0;
  const double target = *selectedRow * kServerRowExtent - viewportHeight / 2 + kServerRowExtent / 2;
  return std::clamp(target, 0.0, std::max(0.0, maxScrollExtent));
}

}  // namespace velmorin
