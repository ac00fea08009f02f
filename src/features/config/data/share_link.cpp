#include "features/config/data/share_link.h"

#include <QHostAddress>

#include <limits>
#include <string>

namespace velmorin {

namespace {

bool isAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

bool isSchemeText(QStringView scheme) {
  if (scheme.isEmpty() || !isAsciiLetter(scheme[0])) return false;
  for (const QChar c : scheme) {
    if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != u'+' && c != u'-' && c != u'.') return false;
  }
  return true;
}

// The first of `characters` in `text` from `from` on, or -1 (an inline loop: links are short).
template <size_t N>
qsizetype indexOfAny(QStringView text, const char16_t (&characters)[N], qsizetype from = 0) {
  const char16_t* data = text.utf16();
  for (qsizetype i = from; i < text.size(); ++i) {
    for (size_t k = 0; k + 1 < N; ++k) {
      if (data[i] == characters[k]) return i;
    }
  }
  return -1;
}

qsizetype indexIn(QStringView text, char16_t c, qsizetype from = 0) {
  const char16_t* data = text.utf16();
  for (qsizetype i = from; i < text.size(); ++i) {
    if (data[i] == c) return i;
  }
  return -1;
}

qsizetype lastIndexIn(QStringView text, char16_t c) {
  const char16_t* data = text.utf16();
  for (qsizetype i = text.size() - 1; i >= 0; --i) {
    if (data[i] == c) return i;
  }
  return -1;
}

bool sameText(QStringView a, QStringView b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i) {
    if (a.utf16()[i] != b.utf16()[i]) return false;
  }
  return true;
}

// `text` in lower case: a view of it when it has no upper case, else the lowered text in `storage`
// (ASCII lowered directly, other text by the Unicode rules).
QStringView lowered(QStringView text, QString& storage) {
  bool ascii = true;
  bool upper = false;
  for (const QChar character : text) {
    const char16_t c = character.unicode();
    ascii &= c < 0x80;
    upper |= c >= u'A' && c <= u'Z';
  }
  if (!ascii) {
    storage = text.toString().toLower();
    return storage;
  }
  if (!upper) return text;
  storage = text.toString();
  for (QChar& c : storage) {
    if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + ('a' - 'A'));
  }
  return storage;
}

bool isIpv6Literal(QStringView literal) {
  // A zone may follow as "%25" and its name.
  const qsizetype zone = literal.indexOf(u'%');
  if (zone >= 0 && !literal.sliced(zone).startsWith(u"%25")) return false;
  const QStringView address = zone < 0 ? literal : literal.first(zone);
  QHostAddress parsed;
  return parsed.setAddress(address.toString()) &&
         parsed.protocol() == QAbstractSocket::IPv6Protocol;
}

// Digits only; the empty text is no port (0).
std::optional<qint64> parsePort(QStringView text) {
  qint64 port = 0;
  for (const QChar c : text) {
    if (!isAsciiDigit(c) || port > (std::numeric_limits<qint64>::max() - 9) / 10) {
      return std::nullopt;
    }
    port = port * 10 + (c.unicode() - '0');
  }
  return port;
}

// Splits "host[:port]" or "[v6][:port]" into the split link; false when either is invalid.
bool splitHostPort(QStringView hostPort, SplitLink& split) {
  QStringView host;
  QStringView portText;
  if (hostPort.startsWith(u'[')) {
    const qsizetype close = indexIn(hostPort, u']');
    if (close < 0) return false;
    host = hostPort.sliced(1, close - 1);
    if (!isIpv6Literal(host)) return false;
    const QStringView after = hostPort.sliced(close + 1);
    if (!after.isEmpty()) {
      if (after[0] != u':') return false;
      portText = after.sliced(1);
    }
  } else {
    const qsizetype colon = indexIn(hostPort, u':');
    host = colon < 0 ? hostPort : hostPort.first(colon);
    if (colon >= 0) portText = hostPort.sliced(colon + 1);
    if (indexOfAny(host, u"[]") >= 0) return false;
  }
  const auto port = parsePort(portText);
  if (!port) return false;
  split.rawHost = host;
  split.host = lowered(host, split.loweredHost);
  split.port = *port;
  return true;
}

bool isUnreservedAscii(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

void appendQueryComponent(QString& out, QStringView text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char byte : text.toUtf8()) {
    if (isUnreservedAscii(byte)) {
      out.append(QLatin1Char(byte));
    } else if (byte == ' ') {
      out.append(u'+');
    } else {
      const auto value = static_cast<unsigned char>(byte);
      out.append(u'%').append(QLatin1Char(kHex[value >> 4])).append(QLatin1Char(kHex[value & 15]));
    }
  }
}

}  // namespace

LinkQuery LinkQuery::parse(QStringView query, EscapeRule rule) {
  return parse(query.toString(), 0, query.size(), rule);
}

LinkQuery LinkQuery::parse(const QString& text, qsizetype begin, qsizetype end, EscapeRule rule) {
  LinkQuery result;
  result.source_ = text;
  // One pass: where each piece starts, where its first "=" is, and whether its key or value
  // needs decoding.
  const char16_t* const data = QStringView(text).utf16();
  const char16_t highest = rule == EscapeRule::Strict ? 0x7f : 0xffff;
  qsizetype start = begin;
  qsizetype equals = -1;
  bool keyEscaped = false;
  bool valueEscaped = false;
  qsizetype pieces = 0;
  QHash<QString, qsizetype> keys;
  for (qsizetype i = begin; i <= end; ++i) {
    const char16_t c = i < end ? data[i] : u'&';
    if (c == u'&') {
      if (i > start && data[start] != u'=') {
        if (++pieces > kMaxLinkParameters)
          throw LinkTooLargeError("more than " + std::to_string(kMaxLinkParameters) +
                                  " query parameters");
        result.add(text, start, equals, i, keyEscaped, valueEscaped, rule, keys);
      }
      start = i + 1;
      equals = -1;
      keyEscaped = valueEscaped = false;
    } else if (c == u'=' && equals < 0) {
      equals = i;
    } else {
      (equals < 0 ? keyEscaped : valueEscaped) |= c == u'%' || c == u'+' || c > highest;
    }
  }
  return result;
}

void LinkQuery::add(const QString& text, qsizetype start, qsizetype equals, qsizetype stop,
                    bool keyEscaped, bool valueEscaped, EscapeRule rule,
                    QHash<QString, qsizetype>& keys) {
  // The value is decoded first: of two faults in one piece, the value's is reported.
  Item added;
  if (equals >= 0) added.value = store(text, equals + 1, stop - equals - 1, valueEscaped, rule);
  added.key = store(text, start, (equals < 0 ? stop : equals) - start, keyEscaped, rule);
  // A few keys are compared in turn; beyond those a hash finds a repeated key, so that reading
  // stays linear in the number of parameters.
  qsizetype existing = -1;
  if (count_ < kInlineItems) {
    existing = indexOf(this->text(added.key));
  } else {
    if (keys.isEmpty()) {
      for (qsizetype i = 0; i < count_; ++i) keys.insert(this->text(item(i).key).toString(), i);
    }
    const QString key = this->text(added.key).toString();
    existing = keys.value(key, -1);
    if (existing < 0) keys.insert(key, count_);
  }
  if (existing >= 0) {
    item(existing).value = added.value;
  } else if (count_ < kInlineItems) {
    inline_[size_t(count_++)] = added;
  } else {
    more_.push_back(added);
    ++count_;
  }
}

LinkQuery::Piece LinkQuery::store(const QString& source, qsizetype at, qsizetype length,
                                  bool escaped, EscapeRule rule) {
  if (!escaped) return {at, length, false};
  const QString decoded =
      percentDecode(QStringView(source).sliced(at, length), PlusSign::Space, rule);
  const Piece piece{decoded_.size(), decoded.size(), true};
  decoded_.append(decoded);
  return piece;
}

qsizetype LinkQuery::indexOf(QStringView key) const {
  for (qsizetype i = 0; i < count_; ++i) {
    if (sameText(text(item(i).key), key)) return i;
  }
  return -1;
}

std::optional<QStringView> LinkQuery::find(QueryKey key) const {
  const qsizetype index = indexOf(key.text);
  if (index < 0) return std::nullopt;
  return text(item(index).value);
}

std::optional<QStringView> LinkQuery::nonEmpty(QueryKey key) const {
  const auto found = find(key);
  if (!found || found->isEmpty()) return std::nullopt;
  return found;
}

std::optional<QStringView> LinkQuery::firstPresent(QueryKey first, QueryKey second) const {
  const auto found = find(first);
  return found ? found : find(second);
}

void LinkQuery::remove(QueryKey key) {
  const qsizetype index = indexOf(key.text);
  if (index < 0) return;
  for (qsizetype i = index; i + 1 < count_; ++i) item(i) = item(i + 1);
  if (count_ > kInlineItems) more_.pop_back();
  --count_;
}

QList<std::pair<QString, QString>> LinkQuery::items() const {
  QList<std::pair<QString, QString>> items;
  for (qsizetype i = 0; i < count_; ++i) {
    items.append({text(item(i).key).toString(), text(item(i).value).toString()});
  }
  return items;
}

QString LinkQuery::encode() const {
  QString out;
  for (qsizetype i = 0; i < count_; ++i) {
    if (!out.isEmpty()) out.append(u'&');
    appendQueryComponent(out, text(item(i).key));
    out.append(u'=');
    appendQueryComponent(out, text(item(i).value));
  }
  return out;
}

std::optional<SplitLink> splitLink(const QString& link) {
  SplitLink split;
  split.link = link;
  QStringView rest(split.link);

  const qsizetype schemeEnd = indexOfAny(rest, u":/?#");
  if (schemeEnd >= 0 && rest[schemeEnd] == u':') {
    const QStringView scheme = rest.first(schemeEnd);
    if (!isSchemeText(scheme)) return std::nullopt;
    split.scheme = lowered(scheme, split.loweredScheme);
    rest = rest.sliced(schemeEnd + 1);
  }

  if (rest.size() >= 2 && rest[0] == u'/' && rest[1] == u'/') {
    qsizetype authorityEnd = indexOfAny(rest, u"/?#", 2);
    if (authorityEnd < 0) authorityEnd = rest.size();
    const QStringView authority = rest.sliced(2, authorityEnd - 2);
    rest = rest.sliced(authorityEnd);
    const qsizetype at = lastIndexIn(authority, u'@');
    if (at >= 0) split.userInfo = authority.first(at);
    if (!splitHostPort(authority.sliced(at + 1), split)) return std::nullopt;
  }

  const qsizetype pathEnd = indexOfAny(rest, u"?#");
  split.path = pathEnd < 0 ? rest : rest.first(pathEnd);
  if (pathEnd >= 0 && rest[pathEnd] == u'?') {
    const qsizetype begin = link.size() - rest.size() + pathEnd + 1;
    qsizetype end = indexIn(link, u'#', begin);
    if (end < 0) end = link.size();
    split.query = LinkQuery::parse(link, begin, end);
  }
  return split;
}

}  // namespace velmorin
