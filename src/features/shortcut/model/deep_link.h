#pragma once

#include <QString>

#include <optional>

namespace velmorin {

/// The router location a link of the client's scheme opens: "/" + host + path, every "//" then
/// made "/", the query and fragment dropped. Nothing for a link of another scheme, a text that
/// is no link, or a location the route table does not know.
///   "velmorinvpn://auth/verified"  -> "/auth/verified"
///   "velmorinvpn:///profile"       -> "/profile"
std::optional<QString> locationOfLink(const QString& link);

/// `link` fit for one log line: control characters and direction marks escaped, cut after 300
/// characters.
QString printableLink(const QString& link);

}  // namespace velmorin
