#pragma once

#include <QString>

#include <optional>

namespace velmorin {

/// The client's own URL scheme.
inline const QString urlScheme = QStringLiteral("velmorinvpn");

/// The router location a link of the client's scheme opens: "/" + host + path, every "//" then
/// made "/", the query and fragment dropped. Nothing for a link of another scheme or a text
/// that is no link. A location the route table does not know is given too: the router shows
/// its page for an unknown location.
///   "velmorinvpn://auth/verified"  -> "/auth/verified"
///   "velmorinvpn:///profile"       -> "/profile"
std::optional<QString> locationOfLink(const QString& link);

/// `link` fit for one log line: control characters and direction marks escaped, cut after 300
/// characters.
QString printableLink(const QString& link);

}  // namespace velmorin
