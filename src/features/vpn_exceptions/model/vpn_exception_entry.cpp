#include "features/vpn_exceptions/model/vpn_exception_entry.h"

#include <QByteArray>
#include <QHostAddress>

namespace velmorin {
namespace {

// The texts are lower-cased before any of these checks; they match ASCII only.

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool isAsciiLower(QChar c) { return c >= u'a' && c <= u'z'; }

// Length of a leading URL scheme with its "://" ("[a-z][a-z0-9+.-]*://"), or 0.
qsizetype schemeLength(const QString& text) {
  if (text.isEmpty() || !isAsciiLower(text[0])) return 0;
  qsizetype i = 1;
  while (i < text.size() && (isAsciiLower(text[i]) || isAsciiDigit(text[i]) || text[i] == u'+' ||
                             text[i] == u'.' || text[i] == u'-')) {
    ++i;
  }
  return text.mid(i, 3) == QLatin1String("://") ? i + 3 : 0;
}

// Length of a trailing port: ":" and one to five digits at the end, or 0.
qsizetype portLength(const QString& text) {
  qsizetype digits = 0;
  while (digits < text.size() && isAsciiDigit(text[text.size() - 1 - digits])) ++digits;
  if (digits < 1 || digits > 5 || digits == text.size()) return 0;
  return text[text.size() - 1 - digits] == u':' ? digits + 1 : 0;
}

// A label before a dot: 1 to 63 of [a-z0-9_-], not starting or ending with "-".
bool isLabel(QStringView label) {
  if (label.isEmpty() || label.size() > 63) return false;
  if (label.front() == u'-' || label.back() == u'-') return false;
  for (QChar c : label) {
    if (!isAsciiLower(c) && !isAsciiDigit(c) && c != u'_' && c != u'-') return false;
  }
  return true;
}

// The last label: two or more letters, or "xn--" and two or more of [a-z0-9-].
bool isTopLabel(QStringView label) {
  if (label.startsWith(u"xn--")) {
    const QStringView rest = label.mid(4);
    if (rest.size() < 2) return false;
    for (QChar c : rest) {
      if (!isAsciiLower(c) && !isAsciiDigit(c) && c != u'-') return false;
    }
    return true;
  }
  if (label.size() < 2) return false;
  for (QChar c : label) {
    if (!isAsciiLower(c)) return false;
  }
  return true;
}

// One or more labels each followed by a dot, then the top label.
bool isDomain(const QString& text) {
  const QList<QStringView> labels = QStringView(text).split(u'.');
  if (labels.size() < 2 || !isTopLabel(labels.back())) return false;
  for (qsizetype i = 0; i + 1 < labels.size(); ++i) {
    if (!isLabel(labels[i])) return false;
  }
  return true;
}

enum class AddressFamily { none, ipv4, ipv6 };

// Four decimal parts from 0 to 255, none with a leading zero.
bool isDottedQuad(QStringView text) {
  const QList<QStringView> parts = text.split(u'.');
  if (parts.size() != 4) return false;
  for (QStringView part : parts) {
    if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part.front() == u'0'))
      return false;
    for (QChar c : part) {
      if (!isAsciiDigit(c)) return false;
    }
    if (part.toInt() > 255) return false;
  }
  return true;
}

// The family of a textual address: four decimal parts for IPv4, or a bare IPv6 address.
AddressFamily addressFamily(QStringView text) {
  for (QChar c : text) {
    if (!isAsciiDigit(c) && !(c >= u'a' && c <= u'f') && c != u'.' && c != u':') {
      return AddressFamily::none;
    }
  }
  if (isDottedQuad(text)) return AddressFamily::ipv4;
  if (text.contains(u':') &&
      QHostAddress(text.toString()).protocol() == QAbstractSocket::IPv6Protocol) {
    return AddressFamily::ipv6;
  }
  return AddressFamily::none;
}

// A prefix length: one to three decimal digits, at most `max`.
bool isPrefix(QStringView text, int max) {
  if (text.isEmpty() || text.size() > 3) return false;
  for (QChar c : text) {
    if (!isAsciiDigit(c)) return false;
  }
  return text.toInt() <= max;
}

}  // namespace

QString toString(VpnExceptionType type) {
  switch (type) {
    case VpnExceptionType::domain:
      return QStringLiteral("VpnExceptionType.domain");
    case VpnExceptionType::ip:
      return QStringLiteral("VpnExceptionType.ip");
    case VpnExceptionType::subnet:
      break;
  }
  return QStringLiteral("VpnExceptionType.subnet");
}

std::optional<VpnExceptionEntry> VpnExceptionEntry::tryParseIpOrSubnet(const QString& text) {
  const QList<QStringView> parts = QStringView(text).split(u'/');
  if (parts.size() > 2) return std::nullopt;
  const AddressFamily family = addressFamily(parts[0]);
  if (family == AddressFamily::none) return std::nullopt;
  if (parts.size() == 1) return VpnExceptionEntry(text, VpnExceptionType::ip);
  if (!isPrefix(parts[1], family == AddressFamily::ipv4 ? 32 : 128)) return std::nullopt;
  return VpnExceptionEntry(text, VpnExceptionType::subnet);
}

std::optional<VpnExceptionEntry> VpnExceptionEntry::tryParse(const QString& text) {
  const QString normalised = text.trimmed().toLower();
  if (normalised.isEmpty()) return std::nullopt;
  if (auto address = tryParseIpOrSubnet(normalised)) return address;

  const qsizetype scheme = schemeLength(normalised);
  const bool isUrl = scheme > 0;
  QString rest = normalised.mid(scheme);

  // A path, query or fragment ends the host part.
  bool cut = false;
  for (qsizetype i = 0; i < rest.size(); ++i) {
    if (rest[i] == u'/' || rest[i] == u'?' || rest[i] == u'#') {
      rest.truncate(i);
      cut = true;
      break;
    }
  }
  // A port only after a host or IPv4 address: two or more colons are an IPv6 address.
  if (rest.count(u':') == 1) rest.chop(portLength(rest));

  while (rest.endsWith(u'.')) rest.chop(1);
  if (rest.startsWith(QLatin1String("*."))) rest.remove(0, 2);
  qsizetype leadingDots = 0;
  while (leadingDots < rest.size() && rest[leadingDots] == u'.') ++leadingDots;
  rest.remove(0, leadingDots);
  if (rest.isEmpty()) return std::nullopt;

  if (auto address = tryParseIpOrSubnet(rest)) {
    // An address followed by a path without a scheme reads as a mistyped subnet ("1.2.3.4/33").
    if (isUrl || !cut) return address;
    return std::nullopt;
  }
  if (isDomain(rest)) return VpnExceptionEntry(rest, VpnExceptionType::domain);
  return std::nullopt;
}

QString VpnExceptionEntry::singboxValue() const {
  switch (type_) {
    case VpnExceptionType::domain:
      return QStringLiteral("domain:") + value_;
    case VpnExceptionType::ip:
      return value_ + (value_.contains(u':') ? QStringLiteral("/128") : QStringLiteral("/32"));
    case VpnExceptionType::subnet:
      break;
  }
  return value_;
}

QString VpnExceptionEntry::toString() const {
  return QStringLiteral("VpnExceptionEntry(value: %1, type: %2)")
      .arg(value_, velmorin::toString(type_));
}

std::pair<QStringList, QStringList> VpnExceptionEntry::partition(const QStringList& texts) {
  QStringList domains;
  QStringList addresses;
  for (const QString& text : texts) {
    const std::optional<VpnExceptionEntry> entry = tryParse(text);
    if (!entry) continue;
    (entry->type() == VpnExceptionType::domain ? domains : addresses) << entry->singboxValue();
  }
  return {domains, addresses};
}

std::vector<SingboxRule> VpnExceptionEntry::rulesOf(const QStringList& texts,
                                                    RuleOutbound outbound) {
  const auto [domains, addresses] = partition(texts);
  std::vector<SingboxRule> rules;
  const QString separator = QStringLiteral(",");
  if (!domains.isEmpty()) {
    rules.push_back(SingboxRule{.domains = domains.join(separator), .outbound = outbound});
  }
  if (!addresses.isEmpty()) {
    rules.push_back(SingboxRule{.ip = addresses.join(separator), .outbound = outbound});
  }
  return rules;
}

std::vector<SingboxRule> VpnExceptionEntry::buildRules(const QStringList& texts) {
  return rulesOf(texts, RuleOutbound::bypass);
}

std::vector<SingboxRule> VpnExceptionEntry::buildProxyRules(const QStringList& texts) {
  return rulesOf(texts, RuleOutbound::proxy);
}

}  // namespace velmorin
