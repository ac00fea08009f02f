#include "features/settings/presentation/about_view_model.h"

#include "build_settings.h"
#include "core/app_info/app_info_provider.h"
#include "core/async/fire_and_forget.h"
#include "core/localization/current_translations.h"
#include "core/localization/translations.h"
#include "core/presenter/error_presenter.h"
#include "features/app_update/notifier/app_update_notifier.h"
#include "features/support/notifier/support_chat_opener.h"
#include "utils/uri_utils.h"

#include <QClipboard>
#include <QGuiApplication>

namespace velmorin {
namespace {

void launch(const char* url) { fireAndForget(UriUtils::tryLaunch(QUrl(QString::fromUtf8(url)))); }

void toClipboard(const QString& text) {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

}  // namespace

bool isGooglePlay() {
  return QString::fromLatin1(settings::kRelease).toLower() == QStringLiteral("googleplay");
}

QString AboutViewModel::websiteHost() const { return QString::fromUtf8(settings::kWebsiteHost); }
QString AboutViewModel::supportEmail() const { return QString::fromUtf8(settings::kSupportEmail); }

void AboutViewModel::bind() {
  watch(appInfoProvider, [this](const AsyncValue<AppInfoEntity>& info) {
    if (const AppInfoEntity* entity = info.valueOrNull()) {
      presentVersion_ = entity->presentVersion();
      buildInfo_ = entity->format();
      updateTileShown_ = isGooglePlay() || entity->release == Release::general;
      Q_EMIT changed();
    }
  });
  watch(appUpdateNotifierProvider, [this](const AppUpdateState& state) {
    checking_ = state.kind == AppUpdateState::Kind::checking;
    Q_EMIT changed();
    // Only the changes while the page is shown are answered, not the state found on opening.
    if (!std::exchange(stateSeen_, true)) return;
    const Translations& t = CurrentTranslations::instance().t();
    if (state.kind == AppUpdateState::Kind::error) {
      showToast(ErrorPresenter::presentShortError(t, *state.error), NotificationType::error);
    } else if (state.kind == AppUpdateState::Kind::notAvailable) {
      showToast(t.appUpdate().notAvailableMsg(), NotificationType::success);
    }
  });
}

void AboutViewModel::checkForUpdate() {
  if (isBound()) fireAndForget(notifier(appUpdateNotifierProvider).check());
}

void AboutViewModel::copyBuildInfo() { toClipboard(buildInfo_); }
void AboutViewModel::openChannel() { launch(settings::kChannelUrl); }
void AboutViewModel::openWebsite() { launch(settings::kWebsiteUrl); }
void AboutViewModel::openSupportGroup() { launch(settings::kSupportGroupUrl); }

void AboutViewModel::openSupportChat() {
  if (isBound()) read(supportChatOpenerProvider)();
}

void AboutViewModel::copySupportEmail() {
  toClipboard(supportEmail());
  showToast(CurrentTranslations::instance().t().about().copy(), NotificationType::success);
}

}  // namespace velmorin
