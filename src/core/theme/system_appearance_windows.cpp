// The desktop's appearance on Windows: the current user's personalisation settings, read from the
// registry and read again whenever their keys change. The system signals a change through an event
// object, which Qt's event loop waits on beside its own (QWinEventNotifier): no thread and no
// polling.
#include "core/logger/logger.h"
#include "core/platform/registry_windows.h"
#include "core/theme/system_appearance.h"

#include <QWinEventNotifier>

#include <memory>
#include <vector>

namespace velmorin {
namespace {

// The apps' light or dark mode ("AppsUseLightTheme") and the accent colour ("AccentColor").
const QString kPersonalizeKey =
    QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize");
const QString kAppsUseLightTheme = QStringLiteral("AppsUseLightTheme");
const QString kAccentKey = QStringLiteral("Software\\Microsoft\\Windows\\DWM");
const QString kAccentColor = QStringLiteral("AccentColor");

std::optional<quint32> readNumber(const QString& path, const QString& name) {
  try {
    const auto value = registry::read(HKEY_CURRENT_USER, path, name);
    if (value && value->type == REG_DWORD) return value->number;
  } catch (const registry::RegistryError& error) {
    Logger::app().warning(QString::fromUtf8(error.what()));
  }
  return std::nullopt;
}

class RegistryWatcher : public QObject {
 public:
  explicit RegistryWatcher(DesktopAppearance::Report report) : report_(std::move(report)) {
    for (const QString& path : {kPersonalizeKey, kAccentKey}) {
      try {
        auto watch = std::make_unique<registry::KeyWatch>(HKEY_CURRENT_USER, path);
        watch->arm();
        auto notifier = std::make_unique<QWinEventNotifier>(watch->event());
        connect(notifier.get(), &QWinEventNotifier::activated, this, [this, w = watch.get()] {
          try {
            w->arm();
          } catch (const registry::RegistryError& error) {
            Logger::app().warning(QString::fromUtf8(error.what()));
          }
          read();
        });
        watches_.push_back(std::move(watch));
        notifiers_.push_back(std::move(notifier));
      } catch (const registry::RegistryError& error) {
        Logger::app().warning(QString::fromUtf8(error.what()));
      }
    }
    read();
  }

 private:
  void read() {
    const auto light = readNumber(kPersonalizeKey, kAppsUseLightTheme);
    const auto accent = readNumber(kAccentKey, kAccentColor);
    report_(
        light ? std::optional(DesktopAppearance::darkOfAppsUseLightTheme(*light)) : std::nullopt,
        accent ? std::optional(DesktopAppearance::accentOfAbgr(*accent)) : std::nullopt);
  }

  DesktopAppearance::Report report_;
  std::vector<std::unique_ptr<registry::KeyWatch>> watches_;
  // Destroyed before the watches: no notifier waits on a closed event.
  std::vector<std::unique_ptr<QWinEventNotifier>> notifiers_;
};

}  // namespace

std::unique_ptr<QObject> DesktopAppearance::watchDesktop(Report report) {
  return std::make_unique<RegistryWatcher>(std::move(report));
}

}  // namespace velmorin
