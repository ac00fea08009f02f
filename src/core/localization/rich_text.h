#pragma once

#include <QList>
#include <QString>

#include <functional>

namespace velmorin {

/// One piece of a styled text: its text and, for a link, the link the view acts on (empty for
/// plain text). Views show `text` as plain text; they never interpret it as markup.
struct RichSpan {
  QString text;
  QString link;
  friend bool operator==(const RichSpan&, const RichSpan&) = default;
};

/// A styled text: its pieces in reading order.
using RichText = QList<RichSpan>;

/// Turns a link text into a rich piece ("tap", "tos", "privacy" of the rich texts).
using LinkFn = std::function<RichSpan(const QString& text)>;

/// The link function that marks `text` as the link `link`.
inline LinkFn linkTo(QString link) {
  return [link = std::move(link)](const QString& text) { return RichSpan{text, link}; };
}

/// The rich text as one plain text (pieces joined).
inline QString plainText(const RichText& rich) {
  QString out;
  for (const RichSpan& span : rich) out += span.text;
  return out;
}

}  // namespace velmorin
