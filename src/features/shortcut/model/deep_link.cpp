#include "features/shortcut/model/deep_link.h"

#include <QRegularExpression>
#include <QUrl>

namespace velmorin {

std::optional<QString> locationOfLink(const QString& link) {
  const QUrl url(link, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != urlScheme) return std::nullopt;
  QString location = QLatin1Char('/') + url.host(QUrl::FullyEncoded) + url.path(QUrl::FullyEncoded);
  static const QRegularExpression emptySteps(QStringLiteral("/{2,}"));
  location.replace(emptySteps, QStringLiteral("/"));
  return location;
}

namespace {

// Marks that turn the direction of the text after them: shown raw they make a logged link read
// other than it is.
bool isDirectionControl(QChar c) {
  const char16_t u = c.unicode();
  return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) ||
         (u >= 0x2066 && u <= 0x2069);
}

}  // namespace

QString printableLink(const QString& link) {
  constexpr qsizetype maxShown = 300;
  QString out;
  for (const QChar c : link.left(maxShown)) {
    if (c.category() == QChar::Other_Control || isDirectionControl(c))
      out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    else
      out += c;
  }
  if (link.size() > maxShown) out += QStringLiteral("...");
  return out;
}

}  // namespace velmorin
