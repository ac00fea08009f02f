#include "features/shortcut/data/deep_link_service.h"

#include "core/logger/logger.h"
#include "features/shortcut/data/link_channel.h"
#include "features/shortcut/data/url_scheme_registration.h"
#include "features/shortcut/model/deep_link.h"

#include <QUrl>

namespace velmorin {

std::optional<QString> linkArgument(const QStringList& arguments) {
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    if (QUrl(arguments[i]).scheme() == urlScheme) return arguments[i];
  }
  return std::nullopt;
}

CommandLineUrlScheme::CommandLineUrlScheme(QStringList arguments, LinkChannel* channel)
    : arguments_(std::move(arguments)), channel_(channel) {}

std::optional<QString> CommandLineUrlScheme::initialLink() { return linkArgument(arguments_); }

void CommandLineUrlScheme::setLinkListener(std::function<void(const QString&)> listener) {
  if (!channel_) return;
  QObject::disconnect(channel_, &LinkChannel::linkReceived, nullptr, nullptr);
  QObject::connect(channel_, &LinkChannel::linkReceived, channel_, listener);
  // The links that came before, after the link the client was started with (which the caller
  // adds once this returns).
  QMetaObject::invokeMethod(
      channel_,
      [channel = channel_, listener = std::move(listener)] {
        if (!channel) return;
        for (const QString& link : channel->takeKept()) listener(link);
      },
      Qt::QueuedConnection);
}

void UrlSchemePlatform::stopTakingLinks() {}

void UrlSchemePlatform::takeLinksAgain() {}

void CommandLineUrlScheme::stopTakingLinks() {
  if (channel_) channel_->close();
}

void CommandLineUrlScheme::takeLinksAgain() {
  if (channel_) channel_->listen();
}

DeepLinkService::DeepLinkService(std::shared_ptr<UrlSchemePlatform> platform)
    : platform_(std::move(platform)) {}

QCoro::Task<> DeepLinkService::init() {
  auto links = links_;
  platform_->setLinkListener([links](const QString& link) mutable {
    Logger::auth().info(QStringLiteral("DeepLinkService: Link received via listener (Desktop): ") +
                        printableLink(link));
    links.add(link);
  });
  try {
    if (auto link = platform_->initialLink()) {
      Logger::auth().info(QStringLiteral("DeepLinkService: Initial link received: ") +
                          printableLink(*link));
      links_.add(*link);
    }
  } catch (...) {
    Logger::auth().error(QStringLiteral("DeepLinkService Error (Initial Link)"),
                         AnyError::current(), StackTrace::current());
  }
  co_return;
}

}  // namespace velmorin
