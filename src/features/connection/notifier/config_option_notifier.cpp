#include "features/connection/notifier/config_option_notifier.h"

#include "core/state/clock_provider.h"
#include "features/config_option/data/config_options.h"
#include "features/connection/data/connection_repository_provider.h"
#include "features/connection/notifier/connection_notifier.h"

namespace velmorin {

/// What one build judges against, and the re-judgement pending at the end of a window.
struct ConfigOptionNotifier::Window {
  bool running = false;
  std::optional<SingboxConfigOption> snapshot;
  Clock* clock = nullptr;
  ProviderContainer* container = nullptr;
  TimerHandle recheck;
};

ConfigOptionNotifier::ConfigOptionNotifier() = default;
ConfigOptionNotifier::~ConfigOptionNotifier() = default;

QCoro::Task<bool> ConfigOptionNotifier::build() {
  auto self = shared_from_this();
  Ref ref = this->ref();
  auto window = std::make_shared<Window>();
  window->clock = ref.read(clockProvider);
  window->container = &ref.container();
  ref.onDispose([window] { window->recheck.cancel(); });

  const bool running = co_await ref.watchFuture(serviceRunningProvider);
  if (!ref.mounted()) co_return false;
  window->running = running;
  window->snapshot = ref.read(connectionRepositoryProvider)->configOptionsSnapshot();
  window_ = window;

  std::weak_ptr<ConfigOptionNotifier> weak = self;
  using Options = AsyncValue<SingboxConfigOption>;
  ref.listen(
      ConfigOptions::singboxConfigOptions,
      [weak, window](const std::optional<Options>& previous, const Options& next) {
        auto notifier = weak.lock();
        if (!notifier || !window->running || !window->snapshot) return;
        if (next.kind() != Options::Kind::Data) return;
        if (previous && previous->valueOrNull() && *previous->valueOrNull() == *next.valueOrNull())
          return;
        notifier->judge(window, next.valueOrNull());
      },
      true);
  co_return false;
}

void ConfigOptionNotifier::judge(std::shared_ptr<Window> window,
                                 const SingboxConfigOption* delivered) {
  if (window != window_ || !mounted()) return;
  const QDateTime now = window->clock->currentDateTime();
  if (lastChangeTime_) {
    const qint64 since = lastChangeTime_->msecsTo(now);
    if (since <= kChangeWindow.count()) {
      // Judged again when the window ends, so that the flag follows this change too.
      if (!window->recheck.isActive()) {
        std::weak_ptr<ConfigOptionNotifier> weak = weak_from_this();
        const Millis wait(kChangeWindow.count() - since + 1);
        window->recheck = window->clock->singleShot(wait, [weak, window] {
          if (auto notifier = weak.lock()) notifier->judge(window);
        });
      }
      return;
    }
  }
  const AsyncValue<SingboxConfigOption> standing =
      delivered ? AsyncValue<SingboxConfigOption>::data(*delivered)
                : window->container->read(ConfigOptions::singboxConfigOptions);
  const SingboxConfigOption* current = standing.valueOrNull();
  if (!current) return;
  lastChangeTime_ = now;
  setState(AsyncValue<bool>::data(!(*current == *window->snapshot)));
}

}  // namespace velmorin
