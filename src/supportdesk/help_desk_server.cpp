#include "supportdesk/help_desk_server.h"

#include "build_settings.h"

namespace velmorin::supportdesk {

HelpDeskServer HelpDeskServer::configured() {
  return {QString::fromUtf8(settings::kHelpDeskBaseUrl),
          QString::fromUtf8(settings::kHelpDeskInboxIdentifier),
          QString::fromUtf8(settings::kHelpDeskBotAvatarUrl)};
}

}  // namespace velmorin::supportdesk
