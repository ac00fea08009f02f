#include "singbox/model/singbox_config_option.h"

#include <nlohmann/json.hpp>

#include <QHashFunctions>
#include <QStringList>

#include <initializer_list>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace velmorin {
namespace {

using Json = nlohmann::ordered_json;

Json str(const QString& text) { return text.toStdString(); }
Json optionalStr(const std::optional<QString>& text) { return text ? str(*text) : Json(nullptr); }

QString encode(const Json& json, int indent) {
  return QString::fromStdString(json.dump(indent, ' ', false, Json::error_handler_t::replace));
}

// Readable text of one field value.
QString show(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
QString show(qint64 value) { return QString::number(value); }
QString show(const QString& value) { return value; }
QString show(const std::optional<QString>& value) {
  return value ? *value : QStringLiteral("null");
}
QString show(const OptionalRange& range) { return range.format(); }
QString show(std::chrono::milliseconds interval) {
  return QString::number(interval.count()) + QStringLiteral("ms");
}
template <typename E>
requires std::is_enum_v<E> QString show(E value) { return toString(value); }

// A secret's text form: "***" in place of any value.
QString masked(const QString& secret) {
  return secret.isEmpty() ? QString() : QStringLiteral("***");
}

using Field = std::pair<const char*, QString>;

// "Type(name: value, ...)".
QString record(const char* type, std::initializer_list<Field> fields) {
  QStringList parts;
  for (const auto& [name, value] : fields) {
    parts << QLatin1String(name) + QStringLiteral(": ") + value;
  }
  return QLatin1String(type) + QLatin1Char('(') + parts.join(QStringLiteral(", ")) +
         QLatin1Char(')');
}

constexpr const char* kWarpSecretKeys[] = {"wireguard-config", "license-key", "account-id",
                                           "access-token"};

}  // namespace

qint64 IntervalInSecondsConverter::toJson(std::chrono::milliseconds interval) {
  return std::chrono::duration_cast<std::chrono::seconds>(interval).count();
}

std::chrono::milliseconds IntervalInSecondsConverter::fromJson(qint64 seconds) {
  // Seconds that no count of milliseconds can hold (more than about 290 million years either
  // way) are refused rather than overflowed.
  constexpr qint64 limit = std::numeric_limits<std::chrono::milliseconds::rep>::max() / 1000;
  if (seconds > limit || seconds < -limit) {
    throw std::out_of_range("the interval of " + std::to_string(seconds) +
                            " s is too long to be held");
  }
  return std::chrono::seconds(seconds);
}

std::chrono::milliseconds IntervalInSecondsConverter::fromJson(const Json& value) {
  // Anything but an integer: get_ref throws the JSON library's type_error.
  if (!value.is_number_integer()) (void)value.get_ref<const Json::number_integer_t&>();
  return fromJson(value.get<qint64>());
}

Json SingboxRule::toJson() const {
  return Json{
      {"rule-set-url", optionalStr(ruleSetUrl)},
      {"domains", optionalStr(domains)},
      {"ip", optionalStr(ip)},
      {"port", optionalStr(port)},
      {"protocol", optionalStr(protocol)},
      {"process-name", optionalStr(processName)},
      {"process-path", optionalStr(processPath)},
      {"invert", invert},
      {"network", str(jsonValue(network))},
      {"outbound", str(jsonValue(outbound))},
  };
}

QString SingboxRule::toString() const {
  return record("SingboxRule", {{"ruleSetUrl", show(ruleSetUrl)},
                                {"domains", show(domains)},
                                {"ip", show(ip)},
                                {"port", show(port)},
                                {"protocol", show(protocol)},
                                {"processName", show(processName)},
                                {"processPath", show(processPath)},
                                {"invert", show(invert)},
                                {"network", show(network)},
                                {"outbound", show(outbound)}});
}

Json SingboxMuxOption::toJson() const {
  return Json{{"enable", enable},
              {"padding", padding},
              {"max-streams", maxStreams},
              {"protocol", str(jsonValue(protocol))}};
}

QString SingboxMuxOption::toString() const {
  return record("SingboxMuxOption", {{"enable", show(enable)},
                                     {"padding", show(padding)},
                                     {"maxStreams", show(maxStreams)},
                                     {"protocol", show(protocol)}});
}

Json SingboxTlsTricks::toJson() const {
  return Json{{"enable-fragment", enableFragment},
              {"fragment-size", str(optionalRangeToJson(fragmentSize))},
              {"fragment-sleep", str(optionalRangeToJson(fragmentSleep))},
              {"mixed-sni-case", mixedSniCase},
              {"enable-padding", enablePadding},
              {"padding-size", str(optionalRangeToJson(paddingSize))}};
}

QString SingboxTlsTricks::toString() const {
  return record("SingboxTlsTricks", {{"enableFragment", show(enableFragment)},
                                     {"fragmentSize", show(fragmentSize)},
                                     {"fragmentSleep", show(fragmentSleep)},
                                     {"mixedSniCase", show(mixedSniCase)},
                                     {"enablePadding", show(enablePadding)},
                                     {"paddingSize", show(paddingSize)}});
}

Json SingboxWarpOption::toJson() const {
  return Json{{"enable", enable},
              {"mode", str(jsonValue(mode))},
              {"wireguard-config", str(wireguardConfig)},
              {"license-key", str(licenseKey)},
              {"account-id", str(accountId)},
              {"access-token", str(accessToken)},
              {"clean-ip", str(cleanIp)},
              {"clean-port", cleanPort},
              {"noise", str(optionalRangeToJson(noise))},
              {"noise-size", str(optionalRangeToJson(noiseSize))},
              {"noise-delay", str(optionalRangeToJson(noiseDelay))},
              {"noise-mode", str(noiseMode)}};
}

QString SingboxWarpOption::toString() const {
  return record("SingboxWarpOption", {{"enable", show(enable)},
                                      {"mode", show(mode)},
                                      {"wireguardConfig", masked(wireguardConfig)},
                                      {"licenseKey", masked(licenseKey)},
                                      {"accountId", masked(accountId)},
                                      {"accessToken", masked(accessToken)},
                                      {"cleanIp", show(cleanIp)},
                                      {"cleanPort", show(cleanPort)},
                                      {"noise", show(noise)},
                                      {"noiseSize", show(noiseSize)},
                                      {"noiseDelay", show(noiseDelay)},
                                      {"noiseMode", show(noiseMode)}});
}

Json SingboxConfigOption::toJson() const {
  Json ruleArray = Json::array();
  for (const SingboxRule& rule : rules) ruleArray.push_back(rule.toJson());
  return Json{
      {"region", str(region)},
      {"block-ads", blockAds},
      {"execute-config-as-is", executeConfigAsIs},
      {"log-level", str(logLevelName(logLevel))},
      {"resolve-destination", resolveDestination},
      {"ipv6-mode", str(jsonValue(ipv6Mode))},
      {"remote-dns-address", str(remoteDnsAddress)},
      {"remote-dns-domain-strategy", str(jsonValue(remoteDnsDomainStrategy))},
      {"direct-dns-address", str(directDnsAddress)},
      {"direct-dns-domain-strategy", str(jsonValue(directDnsDomainStrategy))},
      {"mixed-port", mixedPort},
      {"tproxy-port", tproxyPort},
      {"local-dns-port", localDnsPort},
      {"tun-implementation", str(jsonValue(tunImplementation))},
      {"mtu", mtu},
      {"strict-route", strictRoute},
      {"connection-test-url", str(connectionTestUrl)},
      {"url-test-interval", IntervalInSecondsConverter::toJson(urlTestInterval)},
      {"enable-clash-api", enableClashApi},
      {"clash-api-port", clashApiPort},
      {"enable-tun", enableTun},
      {"set-system-proxy", setSystemProxy},
      {"bypass-lan", bypassLan},
      {"allow-connection-from-lan", allowConnectionFromLan},
      {"enable-fake-dns", enableFakeDns},
      {"enable-dns-routing", enableDnsRouting},
      {"independent-dns-cache", independentDnsCache},
      {"rules", std::move(ruleArray)},
      {"mux", mux.toJson()},
      {"tls-tricks", tlsTricks.toJson()},
      {"warp", warp.toJson()},
      {"warp2", warp2.toJson()},
  };
}

QString SingboxConfigOption::toJsonText() const { return encode(toJson(), -1); }

QString SingboxConfigOption::format() const { return encode(toJson(), 2); }

QString SingboxConfigOption::formatMasked() const {
  Json json = toJson();
  for (const char* profile : {"warp", "warp2"}) {
    for (const char* secret : kWarpSecretKeys) {
      Json& value = json[profile][secret];
      if (!value.get_ref<const std::string&>().empty()) value = "***";
    }
  }
  return encode(json, 2);
}

QString SingboxConfigOption::toString() const {
  QStringList ruleTexts;
  for (const SingboxRule& rule : rules) ruleTexts << rule.toString();
  return record(
      "SingboxConfigOption",
      {{"region", show(region)},
       {"blockAds", show(blockAds)},
       {"executeConfigAsIs", show(executeConfigAsIs)},
       {"logLevel", velmorin::toString(logLevel)},
       {"resolveDestination", show(resolveDestination)},
       {"ipv6Mode", show(ipv6Mode)},
       {"remoteDnsAddress", show(remoteDnsAddress)},
       {"remoteDnsDomainStrategy", show(remoteDnsDomainStrategy)},
       {"directDnsAddress", show(directDnsAddress)},
       {"directDnsDomainStrategy", show(directDnsDomainStrategy)},
       {"mixedPort", show(mixedPort)},
       {"tproxyPort", show(tproxyPort)},
       {"localDnsPort", show(localDnsPort)},
       {"tunImplementation", show(tunImplementation)},
       {"mtu", show(mtu)},
       {"strictRoute", show(strictRoute)},
       {"connectionTestUrl", show(connectionTestUrl)},
       {"urlTestInterval", show(urlTestInterval)},
       {"enableClashApi", show(enableClashApi)},
       {"clashApiPort", show(clashApiPort)},
       {"enableTun", show(enableTun)},
       {"setSystemProxy", show(setSystemProxy)},
       {"bypassLan", show(bypassLan)},
       {"allowConnectionFromLan", show(allowConnectionFromLan)},
       {"enableFakeDns", show(enableFakeDns)},
       {"enableDnsRouting", show(enableDnsRouting)},
       {"independentDnsCache", show(independentDnsCache)},
       {"rules", QLatin1Char('[') + ruleTexts.join(QStringLiteral(", ")) + QLatin1Char(']')},
       {"mux", mux.toString()},
       {"tlsTricks", tlsTricks.toString()},
       {"warp", warp.toString()},
       {"warp2", warp2.toString()}});
}

SingboxConfigOption SingboxConfigOption::copyWith(
    const std::function<void(SingboxConfigOption&)>& change) const {
  SingboxConfigOption copy = *this;
  change(copy);
  return copy;
}

// Equal records encode equally, so the compact JSON hashes consistently with equality.
size_t qHash(const SingboxConfigOption& option, size_t seed) {
  return qHash(option.toJsonText(), seed);
}

}  // namespace velmorin
