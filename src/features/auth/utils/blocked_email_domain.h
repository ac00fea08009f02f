#pragma once

#include <QString>
#include <QStringList>

namespace velmorin {

/// Whether `email` belongs to a blocked domain (the build setting) or one of its sub-domains:
/// the text after the last "@", trimmed and lower-cased, equals an entry or ends with "." and
/// the entry. Without "@" or with nothing after it, it is not blocked.
bool isBlockedEmailDomain(const QString& email);
bool isBlockedEmailDomain(const QString& email, const QStringList& blockedDomains);

}  // namespace velmorin
