#include "features/app_update/model/update_download_state.h"

namespace velmorin {

QString UpdateDownloadState::toString() const {
  const QString code = QString::number(versionCode);
  switch (kind) {
    case Kind::idle:
      return QStringLiteral("UpdateDownloadIdle()");
    case Kind::inProgress:
      return QStringLiteral("UpdateDownloadInProgress(versionCode: %1, progress: %2)")
          .arg(code, progress ? QString::number(*progress) : QStringLiteral("null"));
    case Kind::ready:
      return QStringLiteral("UpdateDownloadReady(versionCode: %1)").arg(code);
    case Kind::failed:
      return QStringLiteral("UpdateDownloadFailed(versionCode: %1)").arg(code);
  }
  return {};
}

}  // namespace velmorin
