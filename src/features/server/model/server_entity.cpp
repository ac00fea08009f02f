#include "features/server/model/server_entity.h"

#include "features/config/model/whole_number.h"

namespace velmorin {

const ServerEntity& ServerEntity::automatic() {
  static const ServerEntity entity(kAutoId, QString(), QString(), QString());
  return entity;
}

bool ServerEntity::isPremium() const {
  const auto number = parseWholeNumber(id_);
  return number && *number <= 99;
}

size_t qHash(const ServerEntity& server, size_t seed) {
  return qHashMulti(seed, server.id(), server.country(), server.city(), server.url());
}

}  // namespace velmorin
