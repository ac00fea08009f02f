#pragma once

// Splitting a share link by the generic URI syntax, with the readers' own rules for the host,
// the port and the query.

#include "features/config/data/link_text.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace velmorin {

/// Decoded query parameters in the order keys first appear; a repeated key keeps its last value.
/// Parameters that need no decoding stay views into the link's own text (shared, not copied).
class LinkQuery {
 public:
  /// Cuts `query` at each "&": "k=v" gives k and v, a piece without "=" a key with the empty
  /// value; empty pieces and pieces beginning with "=" are skipped. Keys and values are
  /// percent-decoded with "+" read as a space. Throws LinkDecodeError.
  static LinkQuery parse(QStringView query, EscapeRule rule = EscapeRule::Lenient);
  /// The same over `text` from `begin` to `end`.
  static LinkQuery parse(const QString& text, qsizetype begin, qsizetype end,
                         EscapeRule rule = EscapeRule::Lenient);

  /// The value when the key is present (possibly empty).
  std::optional<QStringView> find(QStringView key) const;
  bool contains(QStringView key) const { return find(key).has_value(); }
  /// The value, or the empty text when absent.
  QStringView value(QStringView key) const { return find(key).value_or(QStringView()); }
  /// The value when present and not empty.
  std::optional<QStringView> nonEmpty(QStringView key) const;
  /// The value of the first key when present (even empty), else of the second.
  std::optional<QStringView> firstPresent(QStringView first, QStringView second) const;

  void remove(QStringView key);
  bool isEmpty() const { return items_.empty(); }
  QList<std::pair<QString, QString>> items() const;
  /// Encodes the pairs again: unreserved characters kept, spaces as "+", the rest escaped.
  QString encode() const;

 private:
  // A key or value: a stretch of the source text, or of the decoded text when it needed decoding.
  struct Piece {
    qsizetype at = 0;
    qsizetype length = 0;
    bool decoded = false;
  };
  struct Item {
    Piece key;
    Piece value;
  };

  QStringView text(const Piece& piece) const {
    return QStringView(piece.decoded ? decoded_ : source_).sliced(piece.at, piece.length);
  }
  Piece store(const QString& source, qsizetype at, qsizetype length, EscapeRule rule);
  qsizetype indexOf(QStringView key) const;

  QString source_;
  QString decoded_;
  // A std::vector: Qt 6.4's QVarLengthArray leaks its heap buffer when moved onto.
  std::vector<Item> items_;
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
