#include "features/per_app_proxy/data/desktop_app_sources.h"

#include <QDir>
#include <QIcon>
#include <QStandardPaths>

#include <unistd.h>

namespace velmorin {

DesktopAppSources DesktopAppSources::ofThisDesktop() {
  DesktopAppSources sources;
  sources.uid = ::getuid();
  sources.dataDirs = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
  sources.iconRoots = {QDir::homePath() + QStringLiteral("/.icons")};
  sources.iconTheme = QIcon::themeName();
  sources.systemFolders = {QStringLiteral("/sbin"), QStringLiteral("/usr/sbin"),
                           QStringLiteral("/usr/libexec"), QStringLiteral("/lib/systemd"),
                           QStringLiteral("/usr/lib/systemd")};
  return sources;
}

}  // namespace velmorin
