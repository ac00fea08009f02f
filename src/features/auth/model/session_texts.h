#pragma once

// What the sessions list shows of a backend session: the device text, the details line, the
// last activity and the icon; and the count against the device limit.

#include "core/appwrite/appwrite_account.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace velmorin {

class Translations;

/// Sessions an account may hold at once.
inline constexpr int kDeviceLimit = 5;

struct SessionDeviceTexts {
  QString device;   // never empty (`unknownDevice` when nothing is known)
  QString details;  // its parts joined with " • "; may be empty
};

/// The device text and details line of `session`.
SessionDeviceTexts sessionDeviceTexts(const AppwriteSession& session, const QString& unknownDevice);

/// "Login: just now" … "Login: <date>" for the session's last change (`$updatedAt`, else
/// `$createdAt`) seen at `now`, the date in a first-strong isolate (U+2068 … U+2069); nothing when
/// that time does not parse.
std::optional<QString> sessionLastActivityText(const AppwriteSession& session, const QDateTime& now,
                                               const Translations& t);

/// The icon of the session's system: "account/android", "account/apple", "account/desktop" or
/// "account/devices".
QString sessionOsGlyph(const QString& osName);

/// The count badge's text ("3/5").
QString deviceCountText(int sessions);
/// From the limit on, badge and bar are red.
inline bool deviceLimitReached(int sessions) { return sessions >= kDeviceLimit; }
/// The bar's filled share: n / 5, full from 5 on.
inline double deviceBarFill(int sessions) {
  return sessions >= kDeviceLimit ? 1.0 : static_cast<double>(sessions) / kDeviceLimit;
}

}  // namespace velmorin
