#include "supportdesk/ui/link_preview.h"

#include "supportdesk/ui/chat_messages.h"

#include <QHash>

#include <utility>

namespace velmorin::supportdesk {

QVariantMap LinkPreview::toMap() const {
  return {{QStringLiteral("link"), link},
          {QStringLiteral("title"), title},
          {QStringLiteral("description"), description},
          {QStringLiteral("image"), image}};
}

namespace {

constexpr qsizetype kMaxLink = 2048;
// A value longer than this is cut before it is decoded (it is shortened much more afterwards).
constexpr qsizetype kMaxRawValue = 64 * 1024;

bool isBlank(QChar c) { return c.isSpace() || c.category() == QChar::Other_Control; }

}  // namespace

std::optional<QString> previewLinkIn(const QString& text) {
  static const QString kTrailing = QStringLiteral(".,;:!?'\"");
  qsizetype from = 0;
  while (true) {
    const qsizetype at = text.indexOf(QLatin1String("http"), from, Qt::CaseInsensitive);
    if (at < 0) return std::nullopt;
    from = at + 1;
    if (at > 0 && text[at - 1].isLetterOrNumber()) continue;
    const QStringView rest = QStringView(text).mid(at);
    if (!rest.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
        !rest.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
      continue;
    qsizetype end = at;
    while (end < text.size() && !isBlank(text[end]) && text[end] != QLatin1Char('<') &&
           text[end] != QLatin1Char('>') && text[end] != QLatin1Char('"'))
      ++end;
    if (end - at > kMaxLink) {
      from = end;
      continue;
    }
    QString link = text.mid(at, end - at);
    // Punctuation after a link belongs to the sentence, and so does a closing bracket that
    // opens nowhere in the link.
    while (!link.isEmpty()) {
      const QChar last = link.back();
      const auto unbalanced = [&](QChar open, QChar close) {
        return last == close && link.count(open) < link.count(close);
      };
      if (kTrailing.contains(last) || unbalanced(u'(', u')') || unbalanced(u'[', u']') ||
          unbalanced(u'{', u'}'))
        link.chop(1);
      else
        break;
    }
    if (isWebUrl(link)) return link;
  }
}

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool startsWithCi(QByteArrayView s, qsizetype at, QByteArrayView word) {
  if (at < 0 || s.size() - at < word.size()) return false;
  for (qsizetype i = 0; i < word.size(); ++i)
    if (lower(s[at + i]) != word[i]) return false;
  return true;
}

/// Where `word` (lower case) next starts at or after `from`, in any case; the end when nowhere.
qsizetype findCi(QByteArrayView s, QByteArrayView word, qsizetype from) {
  for (qsizetype i = from; i + word.size() <= s.size(); ++i)
    if (startsWithCi(s, i, word)) return i;
  return s.size();
}

QByteArray lowered(QByteArrayView s) {
  QByteArray out(s.size(), Qt::Uninitialized);
  for (qsizetype i = 0; i < s.size(); ++i) out[i] = lower(s[i]);
  return out;
}

struct Tag {
  QByteArray name;  // lower case
  bool closing = false;
  QHash<QByteArray, QByteArrayView> attributes;  // first of each name (lower case)
};

/// Reads the tag that starts with '<' at `pos` (a letter or '/' follows); returns the position
/// after it (the end of the input when it never closes).
qsizetype readTag(QByteArrayView s, qsizetype pos, Tag& tag) {
  qsizetype i = pos + 1;
  if (i < s.size() && s[i] == '/') {
    tag.closing = true;
    ++i;
  }
  const qsizetype nameStart = i;
  while (i < s.size() && !isHtmlSpace(s[i]) && s[i] != '>' && s[i] != '/') ++i;
  tag.name = lowered(s.sliced(nameStart, i - nameStart));
  while (i < s.size()) {
    while (i < s.size() && (isHtmlSpace(s[i]) || s[i] == '/')) ++i;
    if (i >= s.size()) break;
    if (s[i] == '>') return i + 1;
    const qsizetype attrStart = i;
    while (i < s.size() && !isHtmlSpace(s[i]) && s[i] != '>' && s[i] != '/' && s[i] != '=') ++i;
    if (i == attrStart) ++i;  // a stray '=': step over it
    const QByteArray name = lowered(s.sliced(attrStart, i - attrStart));
    qsizetype j = i;
    while (j < s.size() && isHtmlSpace(s[j])) ++j;
    QByteArrayView value;
    if (j < s.size() && s[j] == '=' && i > attrStart) {
      ++j;
      while (j < s.size() && isHtmlSpace(s[j])) ++j;
      if (j < s.size() && (s[j] == '"' || s[j] == '\'')) {
        const char quote = s[j];
        const qsizetype valueStart = ++j;
        while (j < s.size() && s[j] != quote) ++j;
        value = s.sliced(valueStart, j - valueStart);
        if (j < s.size()) ++j;
      } else {
        const qsizetype valueStart = j;
        while (j < s.size() && !isHtmlSpace(s[j]) && s[j] != '>') ++j;
        value = s.sliced(valueStart, j - valueStart);
      }
      i = j;
    }
    if (!name.isEmpty() && !tag.attributes.contains(name)) tag.attributes.insert(name, value);
  }
  return s.size();
}

const QHash<QString, QString>& namedReferences() {
  static const QHash<QString, QString> names{
      {"amp", "&"},        {"lt", "<"},         {"gt", ">"},          {"quot", "\""},
      {"apos", "'"},       {"nbsp", " "},       {"hellip", "\u2026"}, {"mdash", "\u2014"},
      {"ndash", "\u2013"}, {"laquo", "\u00AB"}, {"raquo", "\u00BB"},  {"lsquo", "\u2018"},
      {"rsquo", "\u2019"}, {"ldquo", "\u201C"}, {"rdquo", "\u201D"},  {"copy", "\u00A9"},
      {"reg", "\u00AE"},   {"trade", "\u2122"}, {"middot", "\u00B7"}, {"bull", "\u2022"}};
  return names;
}

/// Decodes the character references of a value: numeric ones ("&#39;", "&#x27;", the ';' may be
/// missing) and a few common names; anything else stays as written.
QString decodeReferences(const QString& in) {
  QString out;
  out.reserve(in.size());
  qsizetype i = 0;
  while (i < in.size()) {
    if (in[i] != u'&') {
      out += in[i++];
      continue;
    }
    qsizetype j = i + 1;
    if (j < in.size() && in[j] == u'#') {
      ++j;
      const bool hex = j < in.size() && (in[j] == u'x' || in[j] == u'X');
      if (hex) ++j;
      const qsizetype digitsStart = j;
      char32_t code = 0;
      bool tooLarge = false;
      while (j < in.size() && j - digitsStart < 8) {
        const char16_t u = in[j].unicode();
        int value = -1;
        if (u >= u'0' && u <= u'9')
          value = u - u'0';
        else if (hex && u >= u'a' && u <= u'f')
          value = u - u'a' + 10;
        else if (hex && u >= u'A' && u <= u'F')
          value = u - u'A' + 10;
        if (value < 0) break;
        code = code * (hex ? 16 : 10) + static_cast<char32_t>(value);
        if (code > 0x10FFFF) tooLarge = true;
        ++j;
      }
      if (j == digitsStart) {
        out += in[i++];
        continue;
      }
      if (j < in.size() && in[j] == u';') ++j;
      if (code == 0 || tooLarge || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
      out += QString::fromUcs4(&code, 1);
      i = j;
      continue;
    }
    while (j < in.size() && j - i <= 8 && in[j].isLetterOrNumber() && in[j].unicode() < 128) ++j;
    const auto name = namedReferences().constFind(in.mid(i + 1, j - i - 1));
    if (j < in.size() && in[j] == u';' && name != namedReferences().constEnd()) {
      out += *name;
      i = j + 1;
    } else {
      out += in[i++];
    }
  }
  return out;
}

/// Drops what looks like a tag ("<b>", "</p>", "<!-- -->") from a decoded value.
QString withoutTags(const QString& in) {
  QString out;
  out.reserve(in.size());
  bool closes = true;  // whether a '>' is still ahead
  for (qsizetype i = 0; i < in.size(); ++i) {
    const QChar next = i + 1 < in.size() ? in[i + 1] : QChar();
    const bool tagStart = closes && in[i] == u'<' && next.unicode() < 128 &&
                          (next.isLetter() || next == u'/' || next == u'!');
    const qsizetype close = tagStart ? in.indexOf(u'>', i + 1) : -1;
    if (close < 0) {
      if (tagStart) closes = false;
      out += in[i];
    } else {
      out += u' ';
      i = close;
    }
  }
  return out;
}

/// A value as the chat shows it: plain text on one line, at most `max` characters.
QString plainValue(QByteArrayView raw, qsizetype max) {
  QString text = withoutTags(
      decodeReferences(QString::fromUtf8(raw.first(std::min(raw.size(), kMaxRawValue)))));
  QString kept;
  kept.reserve(text.size());
  for (const QChar c : std::as_const(text))
    if (c.isSpace() || c.category() != QChar::Other_Control) kept += c;
  kept = kept.simplified();
  if (kept.size() > max) {
    kept.truncate(max - 1);
    if (!kept.isEmpty() && kept.back().isHighSurrogate()) kept.chop(1);
    kept = kept.trimmed() + QChar(0x2026);
  }
  return kept;
}

}  // namespace

LinkPreview readLinkPreview(QByteArrayView html, const QUrl& page) {
  QHash<QByteArray, QByteArrayView> metas;  // first content of each property or name
  std::optional<QByteArrayView> title;
  qsizetype i = 0;
  while (i < html.size()) {
    if (html[i] != '<') {
      ++i;
      continue;
    }
    if (startsWithCi(html, i, "<!--")) {
      const qsizetype end = html.indexOf(QByteArrayView("-->"), i + 4);
      i = end < 0 ? html.size() : end + 3;
      continue;
    }
    const char next = i + 1 < html.size() ? html[i + 1] : '\0';
    if (next == '!' || next == '?') {
      const qsizetype end = html.indexOf('>', i + 2);
      i = end < 0 ? html.size() : end + 1;
      continue;
    }
    if (!isAsciiLetter(next) && next != '/') {
      ++i;
      continue;
    }
    Tag tag;
    i = readTag(html, i, tag);
    if (tag.closing) continue;
    if (tag.name == "meta") {
      QByteArrayView key = tag.attributes.value("property");
      if (key.isEmpty()) key = tag.attributes.value("name");
      const QByteArray name = lowered(key.trimmed());
      if (!name.isEmpty() && tag.attributes.contains("content") && !metas.contains(name))
        metas.insert(name, tag.attributes.value("content"));
    } else if (tag.name == "title" || tag.name == "script" || tag.name == "style" ||
               tag.name == "textarea") {
      // Their text is not markup: it runs to their end tag.
      const QByteArray endTag = "</" + tag.name;
      const qsizetype end = findCi(html, endTag, i);
      if (tag.name == "title" && !title) title = html.sliced(i, end - i);
      i = end;
    }
  }

  const auto first = [&](std::initializer_list<const char*> keys, qsizetype max,
                         std::optional<QByteArrayView> fallback = std::nullopt) {
    for (const char* key : keys) {
      const QString value = plainValue(metas.value(key), max);
      if (!value.isEmpty()) return value;
    }
    return fallback ? plainValue(*fallback, max) : QString();
  };
  LinkPreview preview;
  preview.title = first({"og:title", "twitter:title"}, LinkPreview::kMaxTitle, title);
  preview.description =
      first({"og:description", "twitter:description", "description"}, LinkPreview::kMaxDescription);
  for (const char* key :
       {"og:image", "og:image:url", "og:image:secure_url", "twitter:image", "twitter:image:src"}) {
    const QByteArrayView raw = metas.value(key).trimmed();
    if (raw.isEmpty() || raw.size() > LinkPreview::kMaxImageUrl) continue;
    const QString resolved =
        page.resolved(QUrl(decodeReferences(QString::fromUtf8(raw)).trimmed(), QUrl::TolerantMode))
            .toString(QUrl::FullyEncoded);
    if (resolved.size() <= LinkPreview::kMaxImageUrl && isWebUrl(resolved)) {
      preview.image = resolved;
      break;
    }
  }
  return preview;
}

}  // namespace velmorin::supportdesk
