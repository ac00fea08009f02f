#include "features/config/data/share_link.h"

#include <QHostAddress>

#include <limits>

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

qsizetype indexOfAny(QStringView text, QStringView characters, qsizetype from = 0) {
  for (qsizetype i = from; i < text.size(); ++i) {
    if (characters.contains(text[i])) return i;
  }
  return -1;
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
    const qsizetype close = hostPort.indexOf(u']');
    if (close < 0) return false;
    host = hostPort.sliced(1, close - 1);
    if (!isIpv6Literal(host)) return false;
    const QStringView after = hostPort.sliced(close + 1);
    if (!after.isEmpty()) {
      if (after[0] != u':') return false;
      portText = after.sliced(1);
    }
  } else {
    const qsizetype colon = hostPort.indexOf(u':');
    host = colon < 0 ? hostPort : hostPort.first(colon);
    if (colon >= 0) portText = hostPort.sliced(colon + 1);
    if (host.contains(u'[') || host.contains(u']')) return false;
  }
  const auto port = parsePort(portText);
  if (!port) return false;
  split.rawHost = host.toString();
  split.host = split.rawHost.toLower();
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
  for (qsizetype start = begin; start <= end;) {
    qsizetype stop = QStringView(text).first(end).indexOf(u'&', start);
    if (stop < 0) stop = end;
    const QStringView piece = QStringView(text).sliced(start, stop - start);
    if (!piece.isEmpty() && !piece.startsWith(u'=')) {
      const qsizetype equals = piece.indexOf(u'=');
      const qsizetype keyLength = equals < 0 ? piece.size() : equals;
      // The value is decoded first: of two faults in one piece, the value's is reported.
      Item item;
      if (equals >= 0) {
        item.value = result.store(text, start + equals + 1, piece.size() - equals - 1, rule);
      }
      item.key = result.store(text, start, keyLength, rule);
      const qsizetype existing = result.indexOf(result.text(item.key));
      if (existing < 0) {
        result.items_.push_back(item);
      } else {
        result.items_[existing].value = item.value;
      }
    }
    start = stop + 1;
  }
  return result;
}

LinkQuery::Piece LinkQuery::store(const QString& source, qsizetype at, qsizetype length,
                                  EscapeRule rule) {
  const QStringView raw = QStringView(source).sliced(at, length);
  if (!needsDecoding(raw, PlusSign::Space, rule)) return {at, length, false};
  const QString decoded = percentDecode(raw, PlusSign::Space, rule);
  const Piece piece{decoded_.size(), decoded.size(), true};
  decoded_.append(decoded);
  return piece;
}

qsizetype LinkQuery::indexOf(QStringView key) const {
  for (qsizetype i = 0; i < qsizetype(items_.size()); ++i) {
    if (text(items_[i].key) == key) return i;
  }
  return -1;
}

std::optional<QStringView> LinkQuery::find(QStringView key) const {
  const qsizetype index = indexOf(key);
  if (index < 0) return std::nullopt;
  return text(items_[index].value);
}

std::optional<QStringView> LinkQuery::nonEmpty(QStringView key) const {
  const auto found = find(key);
  if (!found || found->isEmpty()) return std::nullopt;
  return found;
}

std::optional<QStringView> LinkQuery::firstPresent(QStringView first, QStringView second) const {
  const auto found = find(first);
  return found ? found : find(second);
}

void LinkQuery::remove(QStringView key) {
  const qsizetype index = indexOf(key);
  if (index >= 0) items_.erase(items_.begin() + index);
}

QList<std::pair<QString, QString>> LinkQuery::items() const {
  QList<std::pair<QString, QString>> items;
  for (const Item& item : items_) items.append({text(item.key).toString(), text(item.value).toString()});
  return items;
}

QString LinkQuery::encode() const {
  QString out;
  for (const Item& item : items_) {
    if (!out.isEmpty()) out.append(u'&');
    appendQueryComponent(out, text(item.key));
    out.append(u'=');
    appendQueryComponent(out, text(item.value));
  }
  return out;
}

std::optional<SplitLink> splitLink(const QString& link) {
  SplitLink split;
  QStringView rest(link);

  const qsizetype schemeEnd = indexOfAny(rest, u":/?#");
  if (schemeEnd >= 0 && rest[schemeEnd] == u':') {
    const QStringView scheme = rest.first(schemeEnd);
    if (!isSchemeText(scheme)) return std::nullopt;
    split.scheme = scheme.toString().toLower();
    rest = rest.sliced(schemeEnd + 1);
  }

  if (rest.startsWith(u"//")) {
    qsizetype authorityEnd = indexOfAny(rest, u"/?#", 2);
    if (authorityEnd < 0) authorityEnd = rest.size();
    const QStringView authority = rest.sliced(2, authorityEnd - 2);
    rest = rest.sliced(authorityEnd);
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0) split.userInfo = authority.first(at).toString();
    if (!splitHostPort(authority.sliced(at + 1), split)) return std::nullopt;
  }

  const qsizetype pathEnd = indexOfAny(rest, u"?#");
  split.path = (pathEnd < 0 ? rest : rest.first(pathEnd)).toString();
  if (pathEnd >= 0 && rest[pathEnd] == u'?') {
    const qsizetype begin = link.size() - rest.size() + pathEnd + 1;
    qsizetype end = link.indexOf(u'#', begin);
    if (end < 0) end = link.size();
    split.query = LinkQuery::parse(link, begin, end);
  }
  return split;
}

}  // namespace velmorin
