#pragma once

// Splitting a share link by the generic URI syntax, with the readers' own rules for the host,
// the port and the query.

#include "features/config/data/link_text.h"

#include <QHash>
#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace velmorin {

/// A query parameter's name: a literal (its length known when compiled) or any text.
struct QueryKey {
  template <size_t N>
  constexpr QueryKey(const char16_t (&key)[N]) : text(key, N - 1) {}
  constexpr QueryKey(QStringView key) : text(key) {}
  QStringView text;
};

/// Decoded query parameters in the order keys first appear; a repeated key keeps its last value.
/// Parameters that need no decoding stay views into the link's own text (shared, not copied).
class LinkQuery {
 public:
  /// Cuts `query` at each "&": "k=v" gives k and v, a piece without "=" a key with the empty
  /// value; empty pieces and pieces beginning with "=" are skipped. Keys and values are
  /// percent-decoded with "+" read as a space. Throws LinkDecodeError, and LinkTooLargeError for
  /// more than kMaxLinkParameters pieces. Linear time.
  static LinkQuery parse(QStringView query, EscapeRule rule = EscapeRule::Lenient);
  /// The same over `text` from `begin` to `end`.
  static LinkQuery parse(const QString& text, qsizetype begin, qsizetype end,
                         EscapeRule rule = EscapeRule::Lenient);

  /// The value when the key is present (possibly empty).
  std::optional<QStringView> find(QueryKey key) const;
  bool contains(QueryKey key) const { return find(key).has_value(); }
  /// The value, or the empty text when absent.
  QStringView value(QueryKey key) const { return find(key).value_or(QStringView()); }
  /// The value when present and not empty.
  std::optional<QStringView> nonEmpty(QueryKey key) const;
  /// The value of the first key when present (even empty), else of the second.
  std::optional<QStringView> firstPresent(QueryKey first, QueryKey second) const;

  void remove(QueryKey key);
  bool isEmpty() const { return count_ == 0; }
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
  // Links rarely carry more parameters than fit here; the rest go to `more_`. (Not a
  // QVarLengthArray: Qt 6.4's leaks its heap buffer when moved onto.)
  static constexpr qsizetype kInlineItems = 8;

  QStringView text(const Piece& piece) const {
    return QStringView(piece.decoded ? decoded_ : source_).sliced(piece.at, piece.length);
  }
  const Item& item(qsizetype i) const {
    return i < kInlineItems ? inline_[size_t(i)] : more_[size_t(i - kInlineItems)];
  }
  Item& item(qsizetype i) {
    return i < kInlineItems ? inline_[size_t(i)] : more_[size_t(i - kInlineItems)];
  }
  // Adds the piece from `start` to `stop` ("=" at `equals`, or -1). `keys` finds the items of
  // the keys seen so far once there are more than a few.
  void add(const QString& text, qsizetype start, qsizetype equals, qsizetype stop, bool keyEscaped,
           bool valueEscaped, EscapeRule rule, QHash<QString, qsizetype>& keys);
  Piece store(const QString& source, qsizetype at, qsizetype length, bool escaped, EscapeRule rule);
  qsizetype indexOf(QStringView key) const;

  QString source_;
  QString decoded_;
  std::array<Item, kInlineItems> inline_{};
  std::vector<Item> more_;
  qsizetype count_ = 0;
};

/// A link split as a URI. The texts are views into the link (held in `link`, shared, not copied),
/// or into text of the split's own where they had to be lowered.
struct SplitLink {
  /// The link the views point into.
  QString link;
  /// Before the first ":", in lower case; empty when the link has no scheme.
  QStringView scheme;
  /// The authority's part before its last "@", verbatim (percent escapes included).
  QStringView userInfo;
  /// In lower case; an IPv6 literal without its brackets.
  QStringView host;
  /// The host with the letter case it has in the link (Base64 payloads live there).
  QStringView rawHost;
  qint64 port = 0;
  /// After the authority up to "?" or "#", verbatim.
  QStringView path;
  LinkQuery query;
  /// The lowered scheme and host when the link has them in upper case.
  QString loweredScheme;
  QString loweredHost;
};

/// Splits a link as a URI. Nothing when the URI syntax cannot split it (a bad scheme, host or
/// port). Throws LinkDecodeError when the query cannot be decoded.
std::optional<SplitLink> splitLink(const QString& link);

}  // namespace velmorin
