#include "core/localization/boot_translations.h"

#include "core/async/clock.h"
#include "core/localization/app_locale.h"
#include "core/localization/locale_preference.h"
#include "core/localization/toolkit_translations.h"
#include "core/localization/translations.h"
#include "core/preferences/preference_store.h"

#include <coroutine>
#include <utility>
#include <vector>

namespace velmorin {

// Named, not anonymous: what coroutine frames and classes with linkage hold must have
// linkage too, or GCC warns (-Wsubobject-linkage).
namespace boot_translations_parts {

/// The store's answer or the end of the waiting time, whichever comes first.
struct StoreRace {
  bool done = false;
  std::optional<QString> saved;  // meaningful when `answered`
  bool answered = false;
  std::coroutine_handle<> waiter;
  TimerHandle timer;

  void finish(bool gotAnswer, std::optional<QString> value) {
    if (done) return;
    done = true;
    answered = gotAnswer;
    saved = std::move(value);
    if (auto h = std::exchange(waiter, nullptr)) h.resume();
  }
};

/// Awaits the end of a race.
struct RaceEnd {
  std::shared_ptr<StoreRace> race;
  bool await_ready() const noexcept { return race->done; }
  void await_suspend(std::coroutine_handle<> h) { race->waiter = h; }
  void await_resume() const noexcept {}
};

}  // namespace boot_translations_parts

namespace {

using namespace boot_translations_parts;

std::shared_ptr<const Translations>& bootRoot() {
  static std::shared_ptr<const Translations> root = Translations::build();
  return root;
}

/// Replaces the boot root. The one it replaces stays alive, so that a reference taken from
/// bootT() earlier never dangles.
void setBootRoot(std::shared_ptr<const Translations> root) {
  static std::vector<std::shared_ptr<const Translations>> retired;
  retired.push_back(std::exchange(bootRoot(), std::move(root)));
}

QCoro::Task<> readInto(std::shared_ptr<StoreRace> race, SavedLocaleReader& reader) {
  std::optional<QString> value;
  bool ok = true;
  try {
    value = co_await reader.readSavedLocale();
  } catch (...) {
    ok = false;
  }
  race->finish(ok, std::move(value));
}

RaceEnd untilDone(std::shared_ptr<StoreRace> race) { return RaceEnd{std::move(race)}; }

}  // namespace

const Translations& bootT() { return *bootRoot(); }

std::shared_ptr<const Translations> bootTranslations() { return bootRoot(); }

QCoro::Task<> initBootTranslations(SavedLocaleReader& reader, Clock& clock, const QLocale& device) {
  const QLocale deviceLocale = device;  // copied: the caller's value may be gone after a suspension
  auto race = std::make_shared<StoreRace>();
  race->timer = clock.singleShot(kBootLocaleStoreLimit, [weak = std::weak_ptr(race)] {
    if (auto r = weak.lock()) r->finish(false, std::nullopt);
  });
  readInto(race, reader);  // runs on by itself; the race ignores a late answer
  co_await untilDone(race);
  race->timer.cancel();

  std::optional<AppLocale> locale;
  if (race->answered && race->saved) locale = appLocaleFromName(*race->saved);
  const AppLocale chosen =
      locale.value_or(AppLocaleUtils::instance().findDeviceLocale(deviceLocale));
  setBootRoot(buildTranslations(chosen));
  useToolkitTranslations(chosen);  // the boot screens' dialogs
}

QCoro::Task<std::optional<QString>> PreferenceFileLocaleReader::readSavedLocale() {
  // A plain load: a damaged file is left for the start-up step that loads the store for the run.
  const auto store = co_await PreferenceStore::load(folder_);
  co_return store->getString(QString::fromLatin1(kLocalePreferenceKey));
}

QCoro::Task<> initBootTranslations() {
  // Outlives a read that is still pending when the waiting time ends.
  static PreferenceFileLocaleReader reader(PreferenceStore::defaultFolder());
  co_await initBootTranslations(reader, Clock::system(), QLocale::system());
}

}  // namespace velmorin
