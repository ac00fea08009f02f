#pragma once

// How the home page marks premium servers and where its server sheet scrolls to.

#include "features/server/model/server_entity.h"

#include <QList>
#include <QSet>

#include <functional>

#include <optional>

namespace velmorin {

/// Whether any server of `servers` is premium.
bool anyPremium(const QList<ServerEntity>& servers);

/// The server card is premium when the selected server is, or when the selection is the
/// automatic choice and at least one listed server is premium.
bool selectorMarkedPremium(const ServerEntity& selected, const QList<ServerEntity>& servers);

/// A row of the server sheet is premium when its server is (the automatic row: when at least
/// one listed server is).
bool optionMarkedPremium(const ServerEntity& server, bool isAuto, bool anyListedPremium);

/// The sheet's rows: the automatic choice first, then `servers` in their order.
QList<ServerEntity> serverSheetRows(const QList<ServerEntity>& servers);

/// The sheet rows (not the automatic one) whose outbound tag is in `unavailableTags`; `tagOf`
/// gives a server's tag.
QSet<int> unavailableSheetRows(const QList<ServerEntity>& rows,
                               const QSet<QString>& unavailableTags,
                               const std::function<QString(const ServerEntity&)>& tagOf);

/// The first row equal by value to `selected`, or none.
std::optional<int> selectedSheetRow(const QList<ServerEntity>& rows, const ServerEntity& selected);

/// The height of one sheet row with its divider.
inline constexpr double kServerRowExtent = 73;

/// Where the sheet scrolls so that the selected row (index `selectedRow`, the automatic row
/// being 0) stands in the middle of a viewport `viewportHeight` high: row × 73 − viewport / 2 +
/// 36.5, clamped to 0 .. `maxScrollExtent`. 0 (no jump) without a selected row.
double sheetScrollTarget(std::optional<int> selectedRow, double viewportHeight,
                         double maxScrollExtent);

}  // namespace velmorin
