#pragma once

#include <QString>

namespace velmorin {

/// What the server catalogue needs to know of the VPN: down, up, or changing state (with the
/// state's text for the log). The connection feature keeps `vpnActivityProvider` current.
struct VpnActivity {
  enum class Kind { down, up, switching };
  Kind kind = Kind::down;
  QString state;
  friend bool operator==(const VpnActivity&, const VpnActivity&) = default;
};

}  // namespace velmorin
