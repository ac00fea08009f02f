#include "features/config/model/server_premium.h"

#include "features/config/data/link_text.h"

namespace velmorin {

bool isPremium(const ServerEntity& server) {
  const auto number = parseWholeNumber(server.id);
  return number && *number <= 99;
}

}  // namespace velmorin
