#pragma once

// Splitting a share link by the generic URI syntax, with the readers' own rules for the host,
// the port and the query.

#include "features/config/data/link_text.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace velmorin {

/// Decoded query parameters in the order keys first appear; a repeated key keeps its last value.
class LinkQuery {
 public:
  /// Cuts `query` at each "&": "k=v" gives k and v, a piece without "=" a key with the empty
  /// value; empty pieces and pieces beginning with "=" are skipped. Keys and values are
  /// percent-decoded with "+" read as a space. Throws LinkDecodeError.
  static LinkQuery parse(QStringView query, EscapeRule rule = EscapeRule::Lenient);

  /// The value when the key is present (possibly empty), else nullptr.
  const QString* find(QStringView key) const;
  bool contains(QStringView key) const { return find(key) != nullptr; }
  /// The value, or the empty text when absent.
  QString value(QStringView key) const;
  /// The value when present and not empty.
  std::optional<QString> nonEmpty(QStringView key) const;
  /// The value of the first key when present (even empty), else of the second.
  const QString* firstPresent(QStringView first, QStringView second) const;

  void set(const QString& key, const QString& value);
  void remove(QStringView key);
  const QList<std::pair<QString, QString>>& items() const { return items_; }
  /// Encodes the pairs again: unreserved characters kept, spaces as "+", the rest escaped.
  QString encode() const;

 private:
  QList<std::pair<QString, QString>> items_;
};

struct SplitLink {
  /// Before the first ":", in lower case; empty when the link has no scheme.
  QString scheme;
  /// The authority's part before its last "@", verbatim (percent escapes included).
  QString userInfo;
  /// In lower case; an IPv6 literal without its brackets.
  QString host;
  /// The host with the letter case it has in the link (Base64 payloads live there).
  QString rawHost;
  qint64 port = 0;
  /// After the authority up to "?" or "#", verbatim.
  QString path;
  LinkQuery query;
};

/// Splits a link as a URI. Nothing when the URI syntax cannot split it (a bad scheme, host or
/// port). Throws LinkDecodeError when the query cannot be decoded.
std::optional<SplitLink> splitLink(const QString& link);

}  // namespace velmorin
