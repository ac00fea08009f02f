#pragma once

#include <QLocale>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace velmorin {

class Clock;
class Translations;

/// Where the boot translations find the saved interface language: the preference store, opened
/// directly because the state container does not exist yet at that point.
class SavedLocaleReader {
 public:
  virtual ~SavedLocaleReader() = default;
  /// The text stored under "locale", or nothing when none is stored. May throw.
  virtual QCoro::Task<std::optional<QString>> readSavedLocale() = 0;
};

/// How long the boot translations wait for the preference store.
inline constexpr std::chrono::milliseconds kBootLocaleStoreLimit{3000};

/// The boot translation root: English from the start of the process; `initBootTranslations`
/// sets the boot language once. Read by the boot gate, its screens and the backend's
/// connection stage titles; the running application reads the current root instead.
const Translations& bootT();
std::shared_ptr<const Translations> bootTranslations();

/// Chooses the boot language once at start-up: the saved "locale" when the store answers within
/// 3 s with the name of a locale, otherwise the device's language (English when it is none of
/// ours). Never fails. `reader` must outlive its pending read.
QCoro::Task<> initBootTranslations(SavedLocaleReader& reader, Clock& clock,
                                   const QLocale& device = QLocale::system());
/// The same with the per-user preference store (opened read-only for this), the system clock
/// and the system's language.
QCoro::Task<> initBootTranslations();

/// Reads "locale" from the preference file in `folder`, loading it for this one read.
class PreferenceFileLocaleReader final : public SavedLocaleReader {
 public:
  explicit PreferenceFileLocaleReader(QString folder) : folder_(std::move(folder)) {}
  QCoro::Task<std::optional<QString>> readSavedLocale() override;

 private:
  QString folder_;
};

}  // namespace velmorin
