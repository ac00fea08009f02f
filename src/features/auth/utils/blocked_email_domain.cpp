#include "features/auth/utils/blocked_email_domain.h"

#include "build_settings.h"

namespace velmorin {

bool isBlockedEmailDomain(const QString& email, const QStringList& blockedDomains) {
  const qsizetype at = email.lastIndexOf(QLatin1Char('@'));
  if (at < 0) return false;
  const QString domain = email.mid(at + 1).trimmed().toLower();
  if (domain.isEmpty()) return false;
  for (const QString& entry : blockedDomains)
    if (domain == entry || domain.endsWith(QLatin1Char('.') + entry)) return true;
  return false;
}

bool isBlockedEmailDomain(const QString& email) {
  static const QStringList domains =
      QString::fromUtf8(settings::kBlockedEmailDomains).split(QLatin1Char(','), Qt::SkipEmptyParts);
  return isBlockedEmailDomain(email, domains);
}

}  // namespace velmorin
