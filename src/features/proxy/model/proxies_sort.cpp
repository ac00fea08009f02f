#include "features/proxy/model/proxies_sort.h"

#include "core/localization/translations.h"

#include <algorithm>

namespace velmorin {

namespace {

constexpr qint64 kLargestShownDelay = 65000;

bool groupFirst(const ProxyItemEntity& a, const ProxyItemEntity& b, bool& decided) {
  const bool ga = isGroup(a.type());
  const bool gb = isGroup(b.type());
  decided = ga != gb;
  return ga && !gb;
}

bool outboundByName(const ProxyItemEntity& a, const ProxyItemEntity& b) {
  bool decided = false;
  const bool first = groupFirst(a, b, decided);
  if (decided) return first;
  return a.tag() < b.tag();  // UTF-16 code units
}

bool outboundByDelay(const ProxyItemEntity& a, const ProxyItemEntity& b) {
  bool decided = false;
  const bool first = groupFirst(a, b, decided);
  if (decided) return first;
  const qint64 da = a.urlTestDelay();
  const qint64 db = b.urlTestDelay();
  if (da == 0) return false;  // untested after tested, equal among themselves
  if (db == 0) return true;
  return da < db;
}

}  // namespace

const std::array<ProxiesSort, 3>& proxiesSortValues() {
  static const std::array<ProxiesSort, 3> values{ProxiesSort::unsorted, ProxiesSort::name,
                                                 ProxiesSort::delay};
  return values;
}

QString name(ProxiesSort sort) {
  switch (sort) {
    case ProxiesSort::unsorted:
      return QStringLiteral("unsorted");
    case ProxiesSort::name:
      return QStringLiteral("name");
    case ProxiesSort::delay:
      break;
  }
  return QStringLiteral("delay");
}

std::optional<ProxiesSort> proxiesSortFromName(const QString& text) {
  for (ProxiesSort sort : proxiesSortValues()) {
    if (name(sort) == text) return sort;
  }
  return std::nullopt;
}

QString toString(ProxiesSort sort) { return QStringLiteral("ProxiesSort.") + name(sort); }

QString present(ProxiesSort sort, const Translations& t) {
  const auto& options = t.proxies().sortOptions();
  switch (sort) {
    case ProxiesSort::unsorted:
      return options.unsorted();
    case ProxiesSort::name:
      return options.name();
    case ProxiesSort::delay:
      break;
  }
  return options.delay();
}

QList<ProxyGroupEntity> sortOutbounds(const QList<ProxyGroupEntity>& groups, ProxiesSort sort) {
  if (sort == ProxiesSort::unsorted) return groups;
  QList<ProxyGroupEntity> sorted;
  sorted.reserve(groups.size());
  for (const auto& group : groups) {
    QList<ProxyItemEntity> items = group.items();
    std::stable_sort(items.begin(), items.end(),
                     sort == ProxiesSort::name ? outboundByName : outboundByDelay);
    sorted.append(group.withItems(std::move(items)));
  }
  return sorted;
}

int proxyGridColumns(double width) { return std::max(1, int(width / 268)); }

QString proxyDelayText(qint64 delay) {
  if (delay == 0) return {};
  return delay <= kLargestShownDelay ? QString::number(delay) : QStringLiteral("×");
}

QColor proxyDelayColor(qint64 delay, bool dark) {
  if (delay < 800) return dark ? QColor(0x8B, 0xC3, 0x4A) : QColor(0x4C, 0xAF, 0x50);
  if (delay < 1500) return dark ? QColor(0xFF, 0x98, 0x00) : QColor(0xFF, 0x6E, 0x40);
  return dark ? QColor(0xFF, 0x52, 0x52) : QColor(0xF4, 0x43, 0x36);
}

}  // namespace velmorin
