#pragma once

// Turns one server share link (vless, vmess, trojan, ss, tuic, ssh, wg, hysteria/hy,
// hysteria2/hy2) into one engine outbound.

#include <QString>
#include <QStringList>

#include <optional>
#include <string>

namespace velmorin {

/// The engine outbound for `link`, tagged `tag`, as compact JSON with its keys in the fixed order;
/// nothing when the link yields no outbound (unknown scheme, missing parts, not a URI).
/// Throws LinkDecodeError when text in the link cannot be decoded, LinkTooLargeError for a link
/// longer than kMaxLinkLength or with more than kMaxLinkParameters query parameters.
std::optional<std::string> parseUrlToOutbound(const QString& link, const QString& tag);

/// The fields `link` gives a value that its outbound leaves out (certificate pins, REALITY's
/// spider path, WireGuard's keep-alive), by their names in the link.
QStringList leftOutLinkFields(const QString& link);

/// VLESS links can carry a bulky "pqv" parameter that no reader uses: cuts the link at its first
/// "#" and, when the rest is a URI, encodes its query again without "pqv".
QString stripVlessUrlNoise(const QString& link);

/// What the plain-text reader of Hysteria links finds in a link that is not a URI.
struct HysteriaLinkParts {
  QString host;
  QString port;
  /// Percent-decoded ("+" stays "+"); present when the link has "@".
  std::optional<QString> password;
  /// Raw query text; present when the link has "?".
  std::optional<QString> query;
};

/// Reads a Hysteria link by plain text cuts; nothing when it has no "://", no host/port
/// separator, or a password that cannot be decoded.
std::optional<HysteriaLinkParts> manualParseHy2(const QString& link);

}  // namespace velmorin
