#pragma once

#include <QString>

#include <optional>

namespace velmorin {

/// The exit IP of the running connection and where it is.
struct IpInfo {
  QString ip;
  /// The lookup service's two-letter country code.
  QString countryCode;
  std::optional<QString> region;
  std::optional<QString> city;
  std::optional<QString> timezone;
  std::optional<QString> asn;
  std::optional<QString> org;

  friend bool operator==(const IpInfo&, const IpInfo&) = default;
};

}  // namespace velmorin
