#pragma once

#include "core/async/stream.h"
#include "core/state/provider.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace velmorin {

class LinkChannel;

/// The platform side of the URL scheme: the link the process was started with, and the links
/// that arrive while it runs.
class UrlSchemePlatform {
 public:
  virtual ~UrlSchemePlatform() = default;
  /// The link the client was started with, or nothing.
  virtual std::optional<QString> initialLink() = 0;
  /// Calls `listener` with each link that arrives from now on.
  virtual void setLinkListener(std::function<void(const QString&)> listener) = 0;
  /// Stops taking links from later starts, which then run as the client themselves (the new
  /// version an update's installer starts while this client still waits for it), and takes them
  /// again.
  virtual void stopTakingLinks();
  virtual void takeLinksAgain();
};

/// The initial link is the first command-line argument of the client's scheme; later
/// links come from second starts through the link channel. Links the channel kept before the
/// listener was set reach it in the next turn of the event loop, in the order they came.
class CommandLineUrlScheme final : public UrlSchemePlatform {
 public:
  CommandLineUrlScheme(QStringList arguments, LinkChannel* channel);
  std::optional<QString> initialLink() override;
  void setLinkListener(std::function<void(const QString&)> listener) override;
  void stopTakingLinks() override;
  void takeLinksAgain() override;

 private:
  QStringList arguments_;
  QPointer<LinkChannel> channel_;
};

/// The first argument after the program name that is a link of the client's scheme.
std::optional<QString> linkArgument(const QStringList& arguments);

/// Receives the client's links and publishes them on one broadcast stream (logged on "auth").
/// Links that come before anybody listens are kept for the first listener.
class DeepLinkService {
 public:
  explicit DeepLinkService(std::shared_ptr<UrlSchemePlatform> platform);

  /// Registers as the platform's link listener, then adds the initial link, if any.
  QCoro::Task<> init();
  Stream<QString> linkStream() const { return links_.stream(); }

 private:
  std::shared_ptr<UrlSchemePlatform> platform_;
  StreamController<QString> links_;
};

/// The platform of the run: the command line, without a link channel. The entry routine
/// overrides it with the one that owns the channel.
inline const auto urlSchemePlatformProvider = Provider<std::shared_ptr<UrlSchemePlatform>>(
    "urlSchemePlatformProvider", [](Ref&) -> std::shared_ptr<UrlSchemePlatform> {
      return std::make_shared<CommandLineUrlScheme>(QStringList(), nullptr);
    });

inline const auto deepLinkServiceProvider =
    Provider<std::shared_ptr<DeepLinkService>>("deepLinkServiceProvider", [](Ref& ref) {
      return std::make_shared<DeepLinkService>(ref.watch(urlSchemePlatformProvider));
    });

}  // namespace velmorin
