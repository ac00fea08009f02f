#include "features/proxy/presentation/proxies_overview_view_model.h"

#include "core/async/fire_and_forget.h"
#include "core/localization/locale_preferences.h"
#include "core/localization/translations.h"
#include "core/presenter/error_presenter.h"
#include "features/proxy/model/proxies_sort.h"
#include "features/proxy/notifier/proxies_overview_notifier.h"
#include "features/proxy/notifier/proxies_sort_notifier.h"

namespace velmorin {

ProxiesOverviewViewModel::ProxiesOverviewViewModel(QObject* parent)
    : PageViewModel(parent), tiles_(this), selection_(this) {
  connect(&selection_, &MutationState::stateChanged, this,
          &ProxiesOverviewViewModel::selectingChanged);
  selection_.setOnFailure([this](const AnyError& error) {
    if (!isBound()) return;
    const auto t = read(translationsProvider);
    showToast(ErrorPresenter::presentShortError(*t, error), NotificationType::error);
  });
}

void ProxiesOverviewViewModel::bind() {
  watch(translationsProvider, [this](const std::shared_ptr<const Translations>& t) {
    QVariantList options;
    for (ProxiesSort sort : proxiesSortValues()) {
      options.append(QVariantMap{{QStringLiteral("mode"), name(sort)},
                                 {QStringLiteral("text"), present(sort, *t)}});
    }
    sortOptions_ = options;
    Q_EMIT sortOptionsChanged();
  });
  watch(proxiesSortNotifierProvider, [this](ProxiesSort sort) {
    if (sortMode_ == name(sort)) return;
    sortMode_ = name(sort);
    Q_EMIT sortModeChanged();
  });
  watch(proxiesOverviewNotifierProvider, [this](const AsyncValue<QList<ProxyGroupEntity>>& v) {
    // A rebuild (another sort mode, the engine started) shows loading until its first list.
    if (v.isLoading()) return setStatus(QStringLiteral("loading"), {});
    if (const AnyError* error = v.errorOrNull()) {
      const auto t = read(translationsProvider);
      return setStatus(QStringLiteral("error"), ErrorPresenter::presentShortError(*t, *error));
    }
    const QList<ProxyGroupEntity>& groups = *v.valueOrNull();
    if (groups.isEmpty()) {
      tiles_.setTiles({}, {});
      return setStatus(QStringLiteral("empty"), {});
    }
    groupTag_ = groups.first().tag();
    tiles_.setTiles(groups.first().items(), groups.first().selected());
    setStatus(QStringLiteral("data"), {});
  });
}

void ProxiesOverviewViewModel::setStatus(const QString& status, const QString& errorText) {
  if (status == status_ && errorText == errorText_) return;
  status_ = status;
  errorText_ = errorText;
  Q_EMIT statusChanged();
}

void ProxiesOverviewViewModel::setSort(const QString& mode) {
  const auto sort = proxiesSortFromName(mode);
  if (!sort || !isBound()) return;
  fireAndForget(notifier(proxiesSortNotifierProvider).update(*sort));
}

void ProxiesOverviewViewModel::select(const QString& tag) {
  if (!isBound() || selection_.inProgress() || status_ != QLatin1String("data")) return;
  selection_.setFuture(notifier(proxiesOverviewNotifierProvider).changeProxy(groupTag_, tag));
}

void ProxiesOverviewViewModel::testDelay() {
  if (!isBound() || status_ != QLatin1String("data")) return;
  fireAndForget(notifier(proxiesOverviewNotifierProvider).urlTest(groupTag_));
}

int ProxiesOverviewViewModel::columnsFor(double width) const { return proxyGridColumns(width); }

QColor ProxiesOverviewViewModel::delayColor(qint64 delay, bool dark) const {
  return proxyDelayColor(delay, dark);
}

}  // namespace velmorin
