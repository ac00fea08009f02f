#include "features/server/model/server_display_name.h"

#include "features/server/model/server_entity.h"

namespace velmorin {

QString serverDisplayName(const ServerEntity& server, const QString& automaticText) {
  if (server.id().toUpper() == ServerEntity::kAutoId) return automaticText;
  QString name = server.id() + QStringLiteral(": ") + server.country();
  if (!server.city().isEmpty() && server.city() != u"Unknown") {
    name += QStringLiteral(", ") + server.city();
  }
  return name;
}

}  // namespace velmorin
