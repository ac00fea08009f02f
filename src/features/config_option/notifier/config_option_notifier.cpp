#include "features/config_option/notifier/config_option_notifier.h"

#include "core/preferences/shared_preferences.h"
#include "core/state/clock_provider.h"
#include "features/config_option/data/config_option_preferences.h"
#include "features/config_option/data/config_options.h"
#include "features/config_option/data/json_key_path.h"
#include "features/connection/data/connection_repository_provider.h"
#include "features/connection/notifier/connection_notifier.h"

#include <nlohmann/json.hpp>

#include <QClipboard>
#include <QGuiApplication>
#include <QHashFunctions>
#include <QMimeData>

namespace velmorin {

namespace {

using Json = nlohmann::ordered_json;

// Applies one imported value; the error text when it was not taken as a whole.
QCoro::Task<std::optional<QString>> importOne(ConfigOptionPreference preference,
                                              ProviderContainer* container, Json value) {
  try {
    auto update = preference.updateRaw(*container, value);
    co_await update;
  } catch (...) {
    co_return AnyError::current().toString();
  }
  co_return std::nullopt;
}

}  // namespace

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

QCoro::Task<bool> ConfigOptionNotifier::exportJsonToClipboard(bool excludePrivate) {
  auto self = shared_from_this();
  ProviderContainer* container = &ref().container();
  try {
    const SingboxConfigOption options = co_await container->future(ConfigOptions::singboxConfigOptions);
    Json json = options.toJson();
    if (excludePrivate) {
      for (const QString& key : ConfigOptions::privatePreferencesKeys()) JsonKeyPath(key).remove(json);
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) throw std::runtime_error("no clipboard");
    clipboard->setText(
        QString::fromStdString(json.dump(2, ' ', false, Json::error_handler_t::replace)));
    co_return true;
  } catch (...) {
    logger().warning(QStringLiteral("error exporting config options to clipboard"),
                     AnyError::current(), StackTrace::current());
  }
  co_return false;
}

QCoro::Task<bool> ConfigOptionNotifier::importFromClipboard() {
  auto self = shared_from_this();
  const QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
  if (!data || !data->hasText()) co_return false;
  const bool imported = co_await importJson(data->text());
  co_return imported;
}

QCoro::Task<bool> ConfigOptionNotifier::importJson(QString text) {
  auto self = shared_from_this();
  ProviderContainer* container = &ref().container();
  Json json;
  try {
    json = Json::parse(text.toStdString());
  } catch (...) {
    logger().warning(QStringLiteral("error importing config options from clipboard"),
                     AnyError::current(), StackTrace::current());
    co_return false;
  }
  if (!json.is_object()) co_return true;
  for (const ConfigOptionPreference& preference : ConfigOptions::preferences()) {
    const Json* value = JsonKeyPath(preference.key).find(json);
    if (!value || value->is_null()) continue;
    const std::optional<QString> error = co_await importOne(preference, container, *value);
    if (error) logger().debug(QStringLiteral("error updating [%1]: %2").arg(preference.key, *error));
  }
  co_return true;
}

QCoro::Task<> ConfigOptionNotifier::resetOption() {
  auto self = shared_from_this();
  ProviderContainer* container = &ref().container();
  for (const ConfigOptionPreference& preference : ConfigOptions::preferences()) {
    auto reset = preference.reset(*container);
    co_await reset;
  }
  container->invalidate(configOptionNotifierProvider);
}

QString WarpOptions::toString() const {
  return QStringLiteral("WarpOptions(consentGiven: %1)")
      .arg(consentGiven ? QStringLiteral("true") : QStringLiteral("false"));
}

size_t qHash(const WarpOptions& options, size_t seed) {
  return ::qHash(static_cast<uint>(options.consentGiven), seed);
}

WarpOptions WarpOptionNotifier::build() {
  const auto store = ref().read(sharedPreferencesProvider).requireValue();
  try {
    return WarpOptions{store->getBool(QStringLiteral("warp_consent_given")).value_or(false)};
  } catch (const PreferenceTypeError&) {
    return WarpOptions{false};  // a value of another kind is no consent
  }
}

}  // namespace velmorin
