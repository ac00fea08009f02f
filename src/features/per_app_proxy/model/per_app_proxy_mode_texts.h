#pragma once

#include "core/preferences/per_app_proxy_mode.h"

#include <QString>

namespace velmorin {

class Translations;

/// The title and the message under which a per-app proxy mode is offered.
struct PerAppProxyModeTexts {
  QString title;
  QString message;
};

/// off: "All" / "Use VPN for all apps"; include: "Proxy" / "Use VPN for selected apps";
/// exclude: "Bypass" / "Don't use VPN for selected apps" (in the language of `t`).
PerAppProxyModeTexts present(PerAppProxyMode mode, const Translations& t);

}  // namespace velmorin
