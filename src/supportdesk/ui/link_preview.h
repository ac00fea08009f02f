#pragma once

#include <QByteArrayView>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <optional>

namespace velmorin::supportdesk {

/// What the chat shows under a message with a link: plain texts (no markup) and the address of
/// a picture (http or https only).
struct LinkPreview {
  static constexpr qsizetype kMaxTitle = 200;
  static constexpr qsizetype kMaxDescription = 300;
  static constexpr qsizetype kMaxImageUrl = 2048;

  QString link;
  QString title;
  QString description;
  QString image;

  /// Nothing worth showing was found.
  bool isEmpty() const { return title.isEmpty() && description.isEmpty() && image.isEmpty(); }
  /// The message metadata's "previewData" ("link", "title", "description", "image").
  QVariantMap toMap() const;

  friend bool operator==(const LinkPreview&, const LinkPreview&) = default;
};

/// The first http or https link in a message text (up to the next blank, without trailing
/// punctuation), or none. Links of any other scheme never get a preview.
std::optional<QString> previewLinkIn(const QString& text);

/// Reads a page's title, description and picture from its HTML: the "og:" properties first,
/// then the "twitter:" names, then <title> and the "description" meta. Character references are
/// decoded, tags inside values dropped, blanks folded, control characters removed and the texts
/// cut to their maximum length; the picture is resolved against `page` and kept only when it is
/// an http(s) address. Never fails: what cannot be read stays empty. `link` is left empty.
LinkPreview readLinkPreview(QByteArrayView html, const QUrl& page);

}  // namespace velmorin::supportdesk
