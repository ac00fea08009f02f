#pragma once

#include "singbox/model/singbox_rule.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace velmorin {

/// What a VPN exception names: a host name (with its subdomains), one address or a subnet.
enum class VpnExceptionType { domain, ip, subnet };

/// "VpnExceptionType.domain" ...
QString toString(VpnExceptionType type);

/// One site or address of the VPN exception lists, normalised. Made only by tryParse.
///
///   tryParse("ftp://Shop.Example.org:2121/x")  -> domain "shop.example.org"
///   tryParse("10.0.0.0/8")                     -> subnet "10.0.0.0/8"
///   tryParse("[2001:db8::1]:443")              -> none (IPv6 only bare)
class VpnExceptionEntry {
 public:
  /// The entry a user's text stands for, or none; never throws. The text is trimmed and
  /// lower-cased. An address or subnet as typed is taken whole; otherwise a scheme, a path,
  /// query or fragment, a port (with exactly one ":"), trailing dots, one leading "*." and
  /// leading dots are removed, and what is left must be an address (only when a scheme was
  /// given or nothing was cut after it) or a host name whose last label has two or more letters
  /// or is an "xn--" label.
  static std::optional<VpnExceptionEntry> tryParse(const QString& text);

  /// Rules sending the listed sites past the tunnel: a "domains" rule, then an "ip" rule, each
  /// only when it has entries. Texts that do not parse are skipped.
  static std::vector<SingboxRule> buildRules(const QStringList& texts);
  /// The same with the outbound proxy (through the tunnel).
  static std::vector<SingboxRule> buildProxyRules(const QStringList& texts);

  const QString& value() const { return value_; }
  VpnExceptionType type() const { return type_; }

  /// The entry inside an engine rule: "domain:<name>", an address with "/32" or "/128", or the
  /// subnet as it is.
  QString singboxValue() const;

  /// "VpnExceptionEntry(value: ..., type: VpnExceptionType.domain)".
  QString toString() const;

  friend bool operator==(const VpnExceptionEntry&, const VpnExceptionEntry&) = default;

 private:
  VpnExceptionEntry(QString value, VpnExceptionType type) : value_(std::move(value)), type_(type) {}

  static std::optional<VpnExceptionEntry> tryParseIpOrSubnet(const QString& text);
  // (domain values, address values) of the texts that parse, in list order.
  static std::pair<QStringList, QStringList> partition(const QStringList& texts);
  static std::vector<SingboxRule> rulesOf(const QStringList& texts, RuleOutbound outbound);

  QString value_;
  VpnExceptionType type_;
};

}  // namespace velmorin
