#include "features/config_option/presentation/config_options_view_model.h"

#include "core/async/fire_and_forget.h"
#include "core/localization/locale_preferences.h"
#include "core/localization/translations.h"
#include "core/widget/custom_alert_dialog.h"
#include "features/config_option/model/config_option_section.h"
#include "features/config_option/notifier/config_option_actions.h"

#include <QPointer>

namespace velmorin {

void ConfigOptionsViewModel::setSection(const QString& section) {
  if (section_ == section) return;
  section_ = section;
  Q_EMIT sectionChanged();
}

QString ConfigOptionsViewModel::sectionKey() const {
  const auto section = configOptionSectionFromName(section_);
  return section ? viewKey(*section) : QString();
}

void ConfigOptionsViewModel::exportOptions(bool excludePrivate) {
  if (isBound()) fireAndForget(exportToClipboard(excludePrivate));
}

void ConfigOptionsViewModel::importOptions() {
  if (isBound()) fireAndForget(confirmAndImport());
}

void ConfigOptionsViewModel::resetOptions() {
  if (isBound()) fireAndForget(reset());
}

QCoro::Task<bool> ConfigOptionsViewModel::exportToClipboard(bool excludePrivate) {
  QPointer<ConfigOptionsViewModel> self(this);
  const bool copied =
      co_await container().read(configOptionActionsProvider)->exportJsonToClipboard(excludePrivate);
  if (copied && self) {
    showToast(read(translationsProvider)->general().clipboardExportSuccessMsg(),
              NotificationType::success);
  }
  co_return copied;
}

QCoro::Task<bool> ConfigOptionsViewModel::confirmAndImport() {
  QPointer<ConfigOptionsViewModel> self(this);
  ProviderContainer* container = &this->container();
  ViewContext* context = viewContext();
  if (!context) co_return false;
  const auto t = read(translationsProvider);
  const bool confirmed = co_await showConfirmationDialog(*context, t->settings().importOptions(),
                                                         t->settings().importOptionsMsg());
  if (!confirmed || !self) co_return false;
  const bool imported =
      co_await container->read(configOptionActionsProvider)->importFromClipboard();
  Q_UNUSED(imported)  // the page shows no result of an import
  co_return true;
}

QCoro::Task<> ConfigOptionsViewModel::reset() {
  co_await container().read(configOptionActionsProvider)->resetOption();
}

}  // namespace velmorin
