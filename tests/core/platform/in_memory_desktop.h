// The desktops' proxy settings without a session: GSettings on GIO's memory backend and KDE's
// kioslaverc in a folder of its own. GIO picks its backend once per process, at the first use of
// GSettings: a test makes this before any (each test runs in a process of its own).
#pragma once

#include "core/platform/system_proxy_desktop.h"
#include "support/await_task.h"

#include <QFile>
#include <QTemporaryDir>

namespace velmorin::test {

class InMemoryDesktop {
 public:
  InMemoryDesktop() { qputenv("GSETTINGS_BACKEND", "memory"); }

  /// GSettings present when `gnome`, KDE's tools installed when `kde`.
  DesktopTools tools(bool gnome = true, bool kde = true) const {
    return {[kde](const QString& program) {
              return kde && (program == QLatin1String("kreadconfig5") ||
                             program == QLatin1String("kwriteconfig5"));
            },
            gnome, dir.path()};
  }

  /// The backend `name` ("gsettings", "kioslaverc").
  std::shared_ptr<DesktopProxyBackend> backend(const QString& name) const {
    for (auto& backend : desktopProxyBackends(tools()))
      if (backend->name() == name) return backend;
    return nullptr;
  }
  /// Writes values as the user's own.
  void set(const QString& name, const DesktopValues& values) const {
    await(backend(name)->writeAll(values, true));
  }
  QString kioslaverc() const { return dir.filePath(QStringLiteral("kioslaverc")); }

  QTemporaryDir dir;
};

}  // namespace velmorin::test
