#include "features/shortcut/notifier/deep_link_listener.h"

#include "core/logger/logger.h"
#include "core/router/router_provider.h"
#include "features/shortcut/data/deep_link_service.h"
#include "features/shortcut/model/deep_link.h"

namespace velmorin {

void followLink(Router& router, const QString& link) {
  Logger& log = Logger::auth();
  try {
    log.info(
        QStringLiteral("DeepLinkListener: Received link string: \"%1\"").arg(printableLink(link)));
    const std::optional<QString> location = locationOfLink(link);
    if (!location) {
      log.warning(QStringLiteral("DeepLinkListener: Ignored a text that is no link of the client"));
      return;
    }
    log.info(
        QStringLiteral("DeepLinkListener: Parsed full path: \"%1\". Navigating...").arg(*location));
    router.go(*location);
  } catch (...) {
    log.error(QStringLiteral("DeepLinkListener: FAILED to parse or navigate deep link"),
              AnyError::current(), StackTrace::current());
  }
}

Unit buildDeepLinkListener(Ref& ref) {
  Logger::auth().info(QStringLiteral(">>>> DeepLinkListener PROVIDER IS NOW ACTIVE! <<<<"));
  std::shared_ptr<DeepLinkService> service = ref.watch(deepLinkServiceProvider);
  // A router built now would be released before the application view shows its own.
  if (!ref.watch(applicationViewUpProvider)) return Unit{};
  std::shared_ptr<Router> router = ref.watch(routerProvider);
  auto subscription = std::make_shared<StreamSubscription>(
      service->linkStream().listen([router](const QString& link) { followLink(*router, link); }));
  ref.onDispose([subscription] { subscription->cancel(); });
  return Unit{};
}

}  // namespace velmorin
