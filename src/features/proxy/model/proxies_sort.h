#pragma once

#include "features/proxy/model/proxy_entity.h"

#include <QColor>
#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace velmorin {

class Translations;

/// How the proxies page orders a group's members. Stored by name.
enum class ProxiesSort { unsorted, name, delay };

/// Every mode, in menu order.
const std::array<ProxiesSort, 3>& proxiesSortValues();
/// "unsorted", "name" or "delay".
QString name(ProxiesSort sort);
/// The mode of that name; none for any other text.
std::optional<ProxiesSort> proxiesSortFromName(const QString& text);
/// "ProxiesSort." followed by the name.
QString toString(ProxiesSort sort);
/// The menu text: "Default", "Alphabetically", "By Delay".
QString present(ProxiesSort sort, const Translations& t);

/// The groups in the same order, each with its members ordered by `sort`: the engine's order
/// (unsorted); group kinds first, then the raw tags in code-unit order (name); group kinds
/// first, then tested members by ascending delay and the untested ones (delay 0) after them
/// (delay). Members that compare equal keep the engine's order.
QList<ProxyGroupEntity> sortOutbounds(const QList<ProxyGroupEntity>& groups, ProxiesSort sort);

/// The grid of the proxies page: one column per 268 px of width, at least one.
int proxyGridColumns(double width);

/// The delay as the member tile shows it: nothing for 0, the number up to 65000, else "×".
QString proxyDelayText(qint64 delay);
/// The tile's delay colour: green below 800 ms, orange below 1500 ms, red from there on, in the
/// shade of the dark or the light theme.
QColor proxyDelayColor(qint64 delay, bool dark);

}  // namespace velmorin
