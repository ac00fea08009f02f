#include "features/per_app_proxy/presentation/per_app_proxy_view_model.h"

#include "core/async/fire_and_forget.h"
#include "core/localization/locale_preferences.h"
#include "core/localization/translations.h"
#include "core/preferences/per_app_proxy_list.h"
#include "core/router/router_provider.h"
#include "core/router/routes.h"
#include "features/per_app_proxy/data/executable_picker.h"
#include "features/per_app_proxy/data/per_app_proxy_repository_provider.h"
#include "features/per_app_proxy/model/per_app_proxy_mode_texts.h"
#include "features/per_app_proxy/notifier/per_app_proxy_providers.h"
#include "features/per_app_proxy/presentation/per_app_async_status.h"

#include <QFileInfo>
#include <QPointer>
#include <QSet>

namespace velmorin {

namespace {

QCoro::Task<> storeModeThenClose(QCoro::Task<bool> write, QPointer<PerAppProxyViewModel> vm,
                                 std::function<void()> close) {
  const bool stored = co_await std::move(write);
  if (stored && vm) close();
}

}  // namespace

PerAppProxyViewModel::PerAppProxyViewModel(QObject* parent) : ViewModel(parent), apps_(this) {}

void PerAppProxyViewModel::bind() {
  watch(translationsProvider, [this](const std::shared_ptr<const Translations>& t) {
    QVariantList modes;
    for (const auto m :
         {PerAppProxyMode::off, PerAppProxyMode::include, PerAppProxyMode::exclude}) {
      const auto texts = present(m, *t);
      modes.append(QVariantMap{{QStringLiteral("mode"), name(m)},
                               {QStringLiteral("title"), texts.title},
                               {QStringLiteral("message"), texts.message}});
    }
    modes_ = modes;
    Q_EMIT modesChanged();
  });
  watch(Preferences::perAppProxyMode, [this](PerAppProxyMode mode) {
    if (mode_ == name(mode)) return;
    mode_ = name(mode);
    Q_EMIT modeChanged();
  });
  watch(perAppProxyListProvider, [this](const QStringList& selection) {
    selection_ = selection;
    rearrange();
  });
  watch(installedPackagesInfoProvider, [this](const AsyncValue<QList<InstalledPackageInfo>>& v) {
    const QString status = asyncStatusOf(v);
    const QString error =
        status == QLatin1String("error") ? v.errorOrNull()->toString() : QString();
    if (status == QLatin1String("data") && packages_ != *v.valueOrNull()) {
      packages_ = *v.valueOrNull();
      refilter();
    }
    if (status == status_ && error == errorText_) return;
    status_ = status;
    errorText_ = error;
    Q_EMIT statusChanged();
  });
}

void PerAppProxyViewModel::setQuery(const QString& query) {
  if (query_ == query) return;
  query_ = query;
  Q_EMIT queryChanged();
  refilter();
}

void PerAppProxyViewModel::refilter() {
  filtered_ = filterPackages(packages_, showSystemApps_, query_);
  rearrange();
}

void PerAppProxyViewModel::rearrange() {
  const PerAppSections sections = arrangeSections(filtered_, selection_, query_);
  apps_.setSections(sections);
  const bool hasSelected = !sections.selected.isEmpty();
  const bool hasOthers = !sections.others.isEmpty();
  if (hasSelected == hasSelected_ && hasOthers == hasOthers_) return;
  hasSelected_ = hasSelected;
  hasOthers_ = hasOthers;
  Q_EMIT sectionsChanged();
}

void PerAppProxyViewModel::updateSelection(QStringList selection) {
  if (!isBound()) return;
  fireAndForget(notifier(perAppProxyListProvider).update(std::move(selection)));
}

void PerAppProxyViewModel::selectMode(const QString& modeName) {
  const auto mode = perAppProxyModeFromName(modeName);
  if (!mode || !isBound()) return;
  auto write = notifier(Preferences::perAppProxyMode).update(*mode);
  if (*mode != PerAppProxyMode::off) {
    fireAndForget(std::move(write));
    return;
  }
  fireAndForget(storeModeThenClose(std::move(write), this, [this] { close(); }));
}

void PerAppProxyViewModel::close() {
  Q_EMIT closed();
  leave();
}

void PerAppProxyViewModel::leave() {
  // Popping the page deletes this view model: nothing may follow.
  if (isBound() && container().exists(routerProvider)) {
    const auto router = read(routerProvider);
    if (router->location() == PerAppProxyRoute::location()) router->pop();
  }
}

void PerAppProxyViewModel::toggle(const QString& packageName) {
  updateSelection(toggledSelection(selection_, packageName));
}

void PerAppProxyViewModel::refresh() {
  if (isBound()) container().invalidate(installedPackagesInfoProvider);
}

void PerAppProxyViewModel::toggleSystemApps() {
  showSystemApps_ = !showSystemApps_;
  Q_EMIT showSystemAppsChanged();
  refilter();
}

void PerAppProxyViewModel::clearSelection() { updateSelection({}); }

void PerAppProxyViewModel::openSearch() {
  if (searching_) return;
  searching_ = true;
  Q_EMIT searchingChanged();
}

void PerAppProxyViewModel::closeSearch() {
  setQuery({});
  if (!searching_) return;
  searching_ = false;
  Q_EMIT searchingChanged();
}

void PerAppProxyViewModel::addExecutable() {
  if (!isBound()) return;
  const auto picker = read(executablePickerProvider);
  // The dialog is titled with the button that opened it.
  const QString title = read(translationsProvider)->settings().network().addExecutable();
  auto pick = [](std::shared_ptr<ExecutablePicker> picker, QString title,
                 QPointer<PerAppProxyViewModel> vm) -> QCoro::Task<> {
    const std::optional<QString> path = co_await picker->pickExecutable(title);
    if (!path || !vm) co_return;
    ProviderContainer& container = vm->container();
    container.read(perAppProxyRepositoryProvider)->registerExecutable(*path);
    // Icons shown so far were found without this path: look them up again.
    QSet<QString> names(vm->selection_.begin(), vm->selection_.end());
    for (const auto& p : vm->packages_) names.insert(p.packageName);
    names.insert(QFileInfo(*path).fileName());
    for (const QString& name : names) container.invalidate(packageIconProvider(name));
    const QString fileName = QFileInfo(*path).fileName();
    if (!vm->selection_.contains(fileName))
      vm->updateSelection(vm->selection_ + QStringList{fileName});
  };
  fireAndForget(pick(picker, title, this));
}

}  // namespace velmorin
