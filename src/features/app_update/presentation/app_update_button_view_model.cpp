#include "features/app_update/presentation/app_update_button_view_model.h"

#include "core/app_info/app_info_provider.h"
#include "core/async/fire_and_forget.h"
#include "features/app_update/notifier/app_update_notifier.h"
#include "features/app_update/notifier/update_downloader_notifier.h"
#include "features/app_update/widget/new_version_dialog.h"

namespace velmorin {

void AppUpdateButtonViewModel::bind() {
  watch(deferredUpdateProvider, [this](const std::optional<RemoteVersionEntity>& version) {
    shown_ = version.has_value();
    Q_EMIT changed();
  });
  watch(updateDownloaderProvider, [this](const UpdateDownloadState& state) {
    downloading_ = state.kind == UpdateDownloadState::Kind::inProgress;
    progress_ = downloading_ && state.progress ? *state.progress : -1;
    Q_EMIT changed();
  });
}

void AppUpdateButtonViewModel::open() {
  if (!isBound()) return;
  const std::optional<RemoteVersionEntity> version = read(deferredUpdateProvider);
  const AsyncValue<AppInfoEntity> info = read(appInfoProvider);
  ViewContext* context = viewContext();
  if (!version || !info.valueOrNull() || !context) return;
  fireAndForget(
      NewVersionDialog{info.valueOrNull()->presentVersion(), *version}.show(*context, container()));
}

}  // namespace velmorin
