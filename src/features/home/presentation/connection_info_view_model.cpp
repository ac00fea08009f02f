#include "features/home/presentation/connection_info_view_model.h"

#include "core/async/fire_and_forget.h"
#include "core/localization/locale_preferences.h"
#include "core/localization/translations.h"
#include "features/home/model/proxy_name.h"
#include "features/proxy/notifier/active_proxy_notifier.h"
#include "features/proxy/notifier/ip_info_notifier.h"
#include "features/proxy/presentation/ip_details_view_model.h"
#include "features/server/notifier/server_list.h"

#include <QPointer>

namespace velmorin {

void ConnectionInfoViewModel::bind() {
  watch(translationsProvider, [this](const auto&) { refreshName(); });
  watch(serverListProvider, [this](const AsyncValue<QList<ServerEntity>>& list) {
    servers_ = list.valueOr({});
    refreshName();
  });
  watch(activeProxyNotifierProvider, [this](const AsyncValue<ProxyItemEntity>& v) {
    // Loading (also a rebuild that still carries a value) and errors count as unknown.
    active_ = v.kind() == AsyncValue<ProxyItemEntity>::Kind::Data
                  ? std::optional<ProxyItemEntity>(*v.valueOrNull())
                  : std::nullopt;
    refreshName();
  });
  watch(ipInfoNotifierProvider, [this](const AsyncValue<IpInfo>& v) {
    ipStatus_ = IpDetailsViewModel::statusOf(v);
    if (ipStatus_ == u"error" && IpDetailsViewModel::isUnknownIp(v))
      ipStatus_ = QStringLiteral("unknownIp");
    const IpInfo* info = ipStatus_ == u"data" ? v.valueOrNull() : nullptr;
    ip_ = info ? info->ip : QString();
    countryCode_ = info ? info->countryCode : QString();
    Q_EMIT changed();
  });
}

void ConnectionInfoViewModel::refreshName() {
  if (!active_) {
    outboundName_ = QStringLiteral("...");
  } else {
    const auto t = read(translationsProvider);
    outboundName_ = formatProxyName(active_->selectedName(), active_->name(), servers_,
                                    t->server().automatic());
  }
  Q_EMIT changed();
}

void ConnectionInfoViewModel::refreshIp() {
  if (isBound()) fireAndForget(notifier(ipInfoNotifierProvider).refresh());
}

void ConnectionInfoViewModel::openDetails() {
  if (!isBound() || detailsBusy_) return;
  fireAndForget(waitAndOpenDetails());
}

QCoro::Task<> ConnectionInfoViewModel::waitAndOpenDetails() {
  QPointer<ConnectionInfoViewModel> self(this);
  detailsBusy_ = true;
  Q_EMIT changed();
  const AsyncValue<IpInfo> current = read(ipInfoNotifierProvider);
  if (current.isLoading() || current.kind() == AsyncValue<IpInfo>::Kind::Error)
    fireAndForget(notifier(ipInfoNotifierProvider).refresh());
  auto pending = container().future(ipInfoNotifierProvider);
  std::exception_ptr failure;
  try {
    co_await std::move(pending);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  detailsBusy_ = false;
  Q_EMIT changed();
  // A failed lookup opens nothing; the caller's handler logs it.
  if (failure) std::rethrow_exception(failure);
  Q_EMIT openDetailsDialog();
}

}  // namespace velmorin
