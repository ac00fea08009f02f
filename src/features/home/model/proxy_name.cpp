#include "features/home/model/proxy_name.h"

#include "features/proxy/model/proxy_entity.h"
#include "features/server/model/server_display_name.h"

namespace velmorin {

QString resolveServerTag(const QString& tag, const QList<ServerEntity>& servers,
                         const QString& automaticText) {
  if (tag == u"auto") return serverDisplayName(ServerEntity::automatic(), automaticText);
  static const QString kServerPrefix = QStringLiteral("server-");
  if (tag.startsWith(kServerPrefix)) {
    const QString id = tag.mid(kServerPrefix.size());
    for (const ServerEntity& server : servers) {
      if (server.id() == id) return serverDisplayName(server, automaticText);
    }
  }
  return tag;
}

QString formatProxyName(const std::optional<QString>& selectedName, const QString& name,
                        const QList<ServerEntity>& servers, const QString& automaticText) {
  const QString& chosen = selectedName && !selectedName->trimmed().isEmpty() ? *selectedName : name;
  return readableOutboundName(resolveServerTag(chosen, servers, automaticText));
}

}  // namespace velmorin
