#include "singbox/model/singbox_config_option.h"

#include "core/localization/translations.h"

#include <nlohmann/json.hpp>

#include <limits>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

TEST(OptionsRecord, ARuleWritesEveryKeyWithNullsAndTheEmptyNetwork) {
  const SingboxRule rule{.domains = "domain:a.example,domain:b.example",
                         .outbound = RuleOutbound::bypass};
  EXPECT_EQ(rule.toJson().dump(),
            R"({"rule-set-url":null,"domains":"domain:a.example,domain:b.example","ip":null,)"
            R"("port":null,"protocol":null,"process-name":null,"process-path":null,)"
            R"("invert":false,"network":"","outbound":"bypass"})");
  EXPECT_EQ(rule.toString(),
            "SingboxRule(ruleSetUrl: null, domains: domain:a.example,domain:b.example, ip: null, "
            "port: null, protocol: null, processName: null, processPath: null, invert: false, "
            "network: RuleNetwork.tcpAndUdp, outbound: RuleOutbound.bypass)");
}

TEST(OptionsRecord, EnumerationsHaveTheirWireValuesKeysAndNames) {
  EXPECT_EQ(jsonValue(DomainStrategy::automatic), "");
  EXPECT_EQ(key(DomainStrategy::preferIpv6), "prefer_ipv6");
  EXPECT_EQ(toString(DomainStrategy::automatic), "DomainStrategy.auto");
  EXPECT_EQ(domainStrategyFromKey(""), DomainStrategy::automatic);
  EXPECT_EQ(jsonValue(IPv6Mode::disable), "ipv4_only");
  EXPECT_EQ(jsonValue(IPv6Mode::only), "ipv6_only");
  EXPECT_EQ(ipv6ModeFromKey("prefer_ipv4"), IPv6Mode::enable);
  EXPECT_EQ(key(ServiceMode::tun), "vpn");
  EXPECT_EQ(key(ServiceMode::systemProxy), "system-proxy");
  EXPECT_EQ(serviceModeFromKey("vpn"), ServiceMode::tun);
  EXPECT_EQ(serviceModeFromKey("tun"), std::nullopt);
  EXPECT_EQ(toString(ServiceMode::proxy), "ServiceMode.proxy");
  EXPECT_TRUE(isExperimental(ServiceMode::tun));
  EXPECT_FALSE(isExperimental(ServiceMode::systemProxy));
  EXPECT_EQ(jsonValue(WarpDetourMode::warpOverProxy), "warp_over_proxy");
  EXPECT_EQ(warpDetourModeFromName("proxyOverWarp"), WarpDetourMode::proxyOverWarp);
  EXPECT_EQ(warpDetourModeFromName("proxy_over_warp"), std::nullopt);
  EXPECT_EQ(tunImplementationFromName("gvisor"), TunImplementation::gvisor);
  EXPECT_EQ(muxProtocolFromName("H2MUX"), std::nullopt);
  EXPECT_EQ(jsonValue(RuleNetwork::udp), "udp");
}

TEST(OptionsRecord, ServiceModesHaveLongAndShortLabels) {
  const Translations t;
  EXPECT_EQ(present(ServiceMode::proxy, t), "Proxy Service Only");
  EXPECT_EQ(present(ServiceMode::systemProxy, t), "Set System Proxy");
  EXPECT_EQ(present(ServiceMode::tun, t), "VPN");
  EXPECT_EQ(presentShort(ServiceMode::proxy, t), "Proxy");
  EXPECT_EQ(presentShort(ServiceMode::systemProxy, t), "System Proxy");
  EXPECT_EQ(presentShort(ServiceMode::tun, t), "VPN");
}

TEST(OptionsRecord, IntervalsAreWholeSecondsTruncated) {
  EXPECT_EQ(IntervalInSecondsConverter::toJson(61900ms), 61);
  EXPECT_EQ(IntervalInSecondsConverter::toJson(std::chrono::seconds(60000)), 60000);
  EXPECT_EQ(IntervalInSecondsConverter::fromJson(Json(600)), std::chrono::seconds(600));
  EXPECT_THROW(IntervalInSecondsConverter::fromJson(Json("600")), nlohmann::json::type_error);
  EXPECT_THROW(IntervalInSecondsConverter::fromJson(Json(1.5)), nlohmann::json::type_error);
  // Too long for a count of milliseconds: refused, not overflowed.
  constexpr qint64 limit = std::numeric_limits<qint64>::max() / 1000;
  EXPECT_EQ(IntervalInSecondsConverter::fromJson(-limit), std::chrono::seconds(-limit));
  EXPECT_THROW(IntervalInSecondsConverter::fromJson(limit + 1), std::out_of_range);
  EXPECT_THROW(IntervalInSecondsConverter::fromJson(Json(std::numeric_limits<qint64>::min())),
               std::out_of_range);

  SingboxConfigOption option;
  option.urlTestInterval = 61900ms;
  EXPECT_EQ(option.toJson()["url-test-interval"], 61);
}

TEST(OptionsRecord, EqualityFollowsEveryFieldAndTheRuleOrder) {
  const SingboxRule a{.domains = "domain:a.example", .outbound = RuleOutbound::bypass};
  const SingboxRule b{.ip = "1.2.3.4/32", .outbound = RuleOutbound::bypass};
  SingboxConfigOption first;
  first.rules = {a, b};
  SingboxConfigOption second = first;
  EXPECT_EQ(first, second);
  EXPECT_EQ(qHash(first), qHash(second));
  second.rules = {b, a};
  EXPECT_NE(first, second);

  const SingboxConfigOption asIs = first.copyWith([](auto& o) { o.executeConfigAsIs = true; });
  EXPECT_TRUE(asIs.executeConfigAsIs);
  EXPECT_FALSE(first.executeConfigAsIs);
  EXPECT_EQ(asIs.copyWith([](auto& o) { o.executeConfigAsIs = false; }), first);

  SingboxConfigOption warpChanged = first;
  warpChanged.warp2.noise = OptionalRange{1, 2};
  EXPECT_NE(warpChanged, first);
}

TEST(OptionsRecord, RangesAreWrittenAsText) {
  SingboxTlsTricks tricks;
  tricks.fragmentSize = OptionalRange{10, 30};
  tricks.fragmentSleep = OptionalRange{5, std::nullopt};
  EXPECT_EQ(tricks.toJson()["fragment-size"], "10-30");
  EXPECT_EQ(tricks.toJson()["fragment-sleep"], "5");
  EXPECT_EQ(tricks.toJson()["padding-size"], "");
}

TEST(OptionsRecord, WarpSecretsAreMaskedInTextFormsButSentToTheEngine) {
  SingboxConfigOption option;
  option.warp.licenseKey = "licence-secret";
  option.warp.accessToken = "token-secret";
  option.warp2.wireguardConfig = "[Interface]\nPrivateKey = wg-secret";
  option.warp2.accountId = "account-secret";

  for (const QString& text : {option.toString(), option.formatMasked()}) {
    for (const char* secret : {"licence-secret", "token-secret", "wg-secret", "account-secret"}) {
      EXPECT_FALSE(text.contains(QLatin1String(secret))) << text.toStdString();
    }
  }
  EXPECT_TRUE(option.toString().contains("licenseKey: ***, accountId: , accessToken: ***"));
  EXPECT_TRUE(option.formatMasked().contains(R"("access-token": "***")"));
  EXPECT_TRUE(option.formatMasked().contains(R"("account-id": "")"));
  EXPECT_TRUE(option.toJsonText().contains(R"("access-token":"token-secret")"));
  EXPECT_TRUE(option.format().contains("PrivateKey = wg-secret"));
}

TEST(OptionsRecord, FormatIndentsByTwoSpaces) {
  SingboxConfigOption option;
  const QString text = option.format();
  EXPECT_TRUE(text.startsWith("{\n  \"region\": \"\",\n  \"block-ads\": false,"))
      << text.toStdString();
  EXPECT_TRUE(text.contains("  \"rules\": [],\n  \"mux\": {\n    \"enable\": false,"));
  EXPECT_EQ(Json::parse(text.toStdString()), option.toJson());
  EXPECT_FALSE(option.toJsonText().contains(' '));
}

}  // namespace
}  // namespace velmorin
