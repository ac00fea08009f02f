#pragma once

#include <QString>

namespace velmorin {

/// How the client names itself to the account backend on every request.
struct ClientIdentity {
  /// The "Origin" header: "appwrite-" + the system's name + "://" + the package name.
  QString origin;
  /// The user agent: package name "/" version " (" the system ")", the system being
  /// "Windows NT; " + the computer name on Windows ("windows" alone when the name cannot be
  /// read) and "Linux; " + the host name on Linux. The sessions list shows its glyph by it.
  QString userAgent;
};

/// This system's identity of `package` at `version` (one per platform: client_identity_*.cpp).
ClientIdentity clientIdentity(const QString& package, const QString& version);

}  // namespace velmorin
