#pragma once

// The name under which the home footer and the side bar show the active outbound.

#include "features/server/model/server_entity.h"

#include <QList>
#include <QString>

#include <optional>

namespace velmorin {

/// "auto" becomes `automaticText`; "server-<id>" becomes the display name of the first server of
/// `servers` with that id (unchanged without one); any other text stays.
QString resolveServerTag(const QString& tag, const QList<ServerEntity>& servers,
                         const QString& automaticText);

/// The selected name when it is not blank, else the member's own name; resolved as above, then
/// made readable (readableOutboundName).
QString formatProxyName(const std::optional<QString>& selectedName, const QString& name,
                        const QList<ServerEntity>& servers, const QString& automaticText);

}  // namespace velmorin
