#pragma once

#include "features/config/model/interim_server_entity.h"

namespace velmorin {

/// A server is premium when its id, read as a whole number (surrounding white space, a sign,
/// decimal or "0x" hexadecimal digits), is no greater than 99: "07" and "-3" are, "100" and "x9"
/// are not.
bool isPremium(const ServerEntity& server);

}  // namespace velmorin
