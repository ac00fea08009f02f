#include "core/router/routes.h"

#include <QUrl>
#include <QUrlQuery>

namespace velmorin {

QString ConfigOptionsRoute::location() const {
  QUrl url(QStringLiteral("/config-options"));
  if (section) {
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("section"),
                       QString::fromLatin1(QUrl::toPercentEncoding(*section)));
    url.setQuery(query);
  }
  return url.toString(QUrl::FullyEncoded);
}

ConfigOptionsRoute ConfigOptionsRoute::fromMatch(const RouteMatch& match) {
  return ConfigOptionsRoute{.section = match.queryParameter(QStringLiteral("section"))};
}

}  // namespace velmorin
