#pragma once

#include "core/state/provider.h"

#include <QString>

namespace velmorin::supportdesk {

/// Where the support chat's help desk is.
struct HelpDeskServer {
  QString baseUrl;
  /// The public identifier of the help desk's website inbox (24 alphanumeric characters).
  QString inboxIdentifier;
  /// The picture of the bot's notices.
  QString botAvatarUrl;

  /// The build settings' help desk.
  static HelpDeskServer configured();
  friend bool operator==(const HelpDeskServer&, const HelpDeskServer&) = default;
};

/// The help desk the chat screen talks to (tests point it at a local one).
inline const auto helpDeskServerProvider = Provider<HelpDeskServer>(
    "helpDeskServerProvider", [](Ref&) { return HelpDeskServer::configured(); });

}  // namespace velmorin::supportdesk
