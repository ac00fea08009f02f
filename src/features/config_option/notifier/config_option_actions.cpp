#include "features/config_option/notifier/config_option_actions.h"

#include "core/preferences/shared_preferences.h"
#include "core/utils/json_nesting.h"
#include "features/config_option/data/config_option_preferences.h"
#include "features/config_option/data/config_options.h"
#include "features/config_option/data/json_key_path.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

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

QCoro::Task<bool> ConfigOptionActions::exportJsonToClipboard(bool excludePrivate) {
  auto self = shared_from_this();
  ProviderContainer* container = &container_;
  try {
    const SingboxConfigOption options =
        co_await container->future(ConfigOptions::singboxConfigOptions);
    Json json = options.toJson();
    if (excludePrivate) {
      for (const QString& key : ConfigOptions::privatePreferencesKeys())
        JsonKeyPath(key).remove(json);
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

QCoro::Task<bool> ConfigOptionActions::importFromClipboard() {
  auto self = shared_from_this();
  const QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
  if (!data || !data->hasText()) co_return false;
  const bool imported = co_await importJson(data->text());
  co_return imported;
}

QCoro::Task<bool> ConfigOptionActions::importJson(QString text) {
  auto self = shared_from_this();
  ProviderContainer* container = &container_;
  Json json;
  try {
    const std::string utf8 = text.toStdString();
    if (!jsonNestingWithin(utf8)) {
      throw std::runtime_error("the options nest deeper than " + std::to_string(kMaxJsonNesting) +
                               " levels");
    }
    json = Json::parse(utf8);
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
    if (error)
      logger().debug(QStringLiteral("error updating [%1]: %2").arg(preference.key, *error));
  }
  co_return true;
}

QCoro::Task<> ConfigOptionActions::resetOption() {
  auto self = shared_from_this();
  ProviderContainer* container = &container_;
  for (const ConfigOptionPreference& preference : ConfigOptions::preferences()) {
    auto reset = preference.reset(*container);
    co_await reset;
  }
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
