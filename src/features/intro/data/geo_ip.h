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
};

/// URL of the geo-IP service (a build setting); tests point it at a server of their own.
QString geoIpUrlSetting();
inline const auto geoIpUrlProvider =
    Provider<QString>("geoIpUrlProvider", [](Ref&) { return geoIpUrlSetting(); });

}  // namespace velmorin
