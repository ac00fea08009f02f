#pragma once

#include "core/appwrite/cookie_storage.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace velmorin {

/// Carries the session of one endpoint to the others: the cookie jar files host cookies under
/// the host they came from, so the active endpoint's host entry is copied to every other
/// endpoint's host and all of them are listed in the jar's ".index". Domain cookies are shared
/// already and stay as they are. Never fails: errors are logged; copies made before one stay.
class AppwriteCookieSync {
 public:
  /// On the installed encrypted auth storage; skipped (with a warning) while none is installed.
  static QCoro::Task<> syncToAllServers(QStringList endpoints, QString activeEndpoint);
  static QCoro::Task<> syncToAllServers(std::shared_ptr<CookieStorage> storage,
                                        QStringList endpoints, QString activeEndpoint);

  /// The host names of an ".index" text; none when it is missing, not JSON or not a list of texts.
  static QStringList indexHosts(const std::optional<QString>& indexText);
  /// The ".index" text of host names (a JSON list of texts).
  static QString indexText(const QStringList& hosts);
};

}  // namespace velmorin
