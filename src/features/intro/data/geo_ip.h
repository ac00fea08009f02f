#pragma once

#include "core/async/clock.h"
#include "core/state/provider.h"

#include <QString>

namespace velmorin {

/// The public geo-IP service: a GET of its URL answers a JSON object whose "country_code" holds
/// the two-letter country of the caller's public address.
struct GeoIp {
  /// Limit of connecting, sending and receiving, each.
  static constexpr Millis kTimeout{2000};
  /// The user agent of the request: a common browser's, as the service expects one.
  static QString userAgent();
  /// The "country_code" text of an answer ("" when it has none). Throws std::runtime_error when
  /// the answer is no JSON object; the message never holds the answer (it names the user's
  /// address and place).
  static QString countryCode(const QByteArray& answer);
};

/// URL of the geo-IP service (a build setting); tests point it at a server of their own.
QString geoIpUrlSetting();
inline const auto geoIpUrlProvider =
    Provider<QString>("geoIpUrlProvider", [](Ref&) { return geoIpUrlSetting(); });

}  // namespace velmorin
