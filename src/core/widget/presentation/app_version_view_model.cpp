#include "core/widget/presentation/app_version_view_model.h"

#include "core/app_info/app_info_provider.h"

namespace velmorin {

void AppVersionViewModel::bind() {
  watch(appInfoProvider, [this](const AsyncValue<AppInfoEntity>& info) {
    const AppInfoEntity* entity = info.valueOrNull();
    const QString version = entity ? entity->presentVersion() : QString();
    if (version == version_) return;
    version_ = version;
    Q_EMIT versionChanged();
  });
}

}  // namespace velmorin
