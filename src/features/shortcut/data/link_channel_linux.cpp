#include "features/shortcut/data/link_channel.h"

#include <QDir>
#include <QStandardPaths>

namespace velmorin {

QString userLinkChannelName() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) folder = QDir::tempPath();
  return QDir(folder).filePath(QStringLiteral("velmorinvpn-links"));
}

bool listenerIsCurrentUser(QLocalSocket&) { return true; }

// The window managers let a window that asks come to the front.
void lendForeground() {}

}  // namespace velmorin
