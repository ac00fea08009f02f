#include "features/proxy/presentation/ip_details_view_model.h"

#include "core/async/fire_and_forget.h"
#include "core/localization/locale_preferences.h"
#include "core/localization/translations.h"
#include "features/proxy/model/proxy_failure.h"
#include "features/proxy/notifier/ip_info_notifier.h"
#include "utils/country_names.h"

#include <QTimer>
#include <QVariantMap>

namespace velmorin {

namespace {

bool showsAddress(const AsyncValue<IpInfo>& value) {
  return value.valueOrNull() && !value.hasError();
}

}  // namespace

void IpDetailsViewModel::setIpInfo(AsyncValue<IpInfo> value) {
  value_ = std::move(value);
  Q_EMIT contentChanged();
}

QString IpDetailsViewModel::statusOf(const AsyncValue<IpInfo>& value) {
  if (showsAddress(value)) return QStringLiteral("data");
  if (value.isLoading()) return QStringLiteral("loading");
  return QStringLiteral("error");
}

bool IpDetailsViewModel::isUnknownIp(const AsyncValue<IpInfo>& value) {
  if (statusOf(value) != QStringLiteral("error")) return false;
  const auto* failure = value.errorOrNull()->as<ProxyFailure>();
  return failure && failure->kind() == ProxyFailure::Kind::unknownIp;
}

QString IpDetailsViewModel::status() const {
  return value_ ? statusOf(*value_) : QStringLiteral("loading");
}

bool IpDetailsViewModel::unknownIp() const { return value_ && isUnknownIp(*value_); }

void IpDetailsViewModel::reset() { fireAndForget(notifier(ipInfoNotifierProvider).refresh()); }

QVariantList IpDetailsViewModel::detailRows(const IpInfo& info, const Translations& t) {
  const auto& labels = t.proxies().ipInfoSemantics();
  QVariantList rows;
  const auto add = [&rows](const QString& label, const std::optional<QString>& value,
                           const QString& glyph, const QString& countryCode = {}) {
    if (!value || value->isEmpty()) return;
    rows << QVariantMap{{QStringLiteral("label"), label},
                        {QStringLiteral("value"), *value},
                        {QStringLiteral("glyph"), glyph},
                        {QStringLiteral("countryCode"), countryCode}};
  };
  add(labels.address(), info.ip, QStringLiteral("ip_address"));
  add(labels.country(), getCountryName(info.countryCode), {}, info.countryCode);
  add(labels.region(), info.region, QStringLiteral("region"));
  add(labels.city(), info.city, QStringLiteral("city"));
  add(labels.provider(), info.org, QStringLiteral("provider"));
  add(labels.asn(), info.asn, QStringLiteral("lan"));
  add(labels.timezone(), info.timezone, QStringLiteral("schedule"));
  return rows;
}

void IpDetailsViewModel::bind() {
  if (!value_) value_ = read(ipInfoNotifierProvider);
  watch(translationsProvider, [this](const std::shared_ptr<const Translations>& t) {
    rows_ = showsAddress(*value_) ? detailRows(*value_->valueOrNull(), *t) : QVariantList();
    Q_EMIT contentChanged();
  });
  if (status() == QStringLiteral("error")) {
    // After the dialog's first frame: the new lookup shows in the footer, side bar and tray.
    QTimer::singleShot(0, this, [this] {
      logger().debug(QStringLiteral("the shown value is an error: refreshing"));
      reset();
    });
  }
}

}  // namespace velmorin
