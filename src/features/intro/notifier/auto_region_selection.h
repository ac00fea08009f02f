#pragma once

#include <QCoroTask>

namespace velmorin {

class Logger;
class ProviderContainer;

/// The intro's logger ("IntroPage").
Logger& introLog();

/// The intro's automatic choice of region and interface language, made once per opening of the
/// intro (logger "IntroPage"):
/// - from the country of the device's time zone (timeZoneCountryProvider): the region is written,
///   "direct-dns-address" reset to the new region's default, the language changed;
/// - when that fails anywhere, from the "country_code" the geo-IP service (geoIpUrlProvider)
///   reports, asked by a client of its own (2 s limits on clockProvider's clock, direct
///   connections, request lines logged but never the answer): region and language only.
/// Every failure is logged as a warning and leaves what is left as it is; the task never fails.
/// Needs the loaded preference store; `container` must outlive the task.
QCoro::Task<> autoSelectRegion(ProviderContainer& container);

}  // namespace velmorin
