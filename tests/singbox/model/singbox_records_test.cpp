#include "singbox/model/proxy_type.h"
#include "singbox/model/singbox_format_error.h"
#include "singbox/model/singbox_outbound_group.h"
#include "singbox/model/singbox_stats.h"
#include "singbox/model/singbox_status.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

using Json = nlohmann::ordered_json;

struct StatusCase {
  const char* event;
  std::optional<SingboxStatus> expected;  // nullopt: the unexpected-status error
};

TEST(EngineRecords, StatusFromEvent) {
  const StatusCase cases[] = {
      {R"({"status":"Stopped","alert":"EmptyConfiguration","message":"no outbounds"})",
       SingboxStatus::stopped(SingboxAlert::emptyConfiguration, QStringLiteral("no outbounds"))},
      {R"({"status":"Stopped","alert":"EMPTYCONFIGURATION","message":"m"})",
       SingboxStatus::stopped(SingboxAlert::emptyConfiguration, QStringLiteral("m"))},
      {R"({"status":"Stopped","alert":"startservice","message":null})",
       SingboxStatus::stopped(SingboxAlert::startService, std::nullopt)},
      {R"({"status":"Stopped","alert":null,"message":null})", SingboxStatus::stopped()},
      {R"({"status":"Stopped","alert":"StartService"})", SingboxStatus::stopped()},
      {R"({"status":"Stopped","alert":3,"message":"m"})", SingboxStatus::stopped()},
      {R"({"status":"Stopped","alert":"nothing like it","message":"m"})",
       SingboxStatus::stopped(std::nullopt, QStringLiteral("m"))},
      {R"({"status":"Stopped"})", SingboxStatus::stopped()},
      {R"({"status":"Starting","extra":1})", SingboxStatus::starting()},
      {R"({"status":"Started"})", SingboxStatus::started()},
      {R"({"status":"Stopping"})", SingboxStatus::stopping()},
      {R"({"status":"started"})", std::nullopt},
      {R"({"state":"Started"})", std::nullopt},
      {R"({"status":null})", std::nullopt},
      {R"(["Started"])", std::nullopt},
      {R"("Started")", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    if (c.expected) {
      EXPECT_EQ(SingboxStatus::fromEvent(Json::parse(c.event)), *c.expected);
    } else {
      try {
        SingboxStatus::fromEvent(Json::parse(c.event));
        ADD_FAILURE() << "no error";
      } catch (const SingboxFormatError& e) {
        EXPECT_EQ(std::string(e.what()), "unexpected status [" + Json::parse(c.event).dump() + "]");
      }
    }
  }
  EXPECT_THROW(SingboxStatus::fromEventText(QStringLiteral("{not json")), SingboxFormatError);
}

TEST(EngineRecords, StatusTextForms) {
  EXPECT_EQ(SingboxStatus::stopped().toString(),
            "SingboxStatus.stopped(alert: null, message: null)");
  EXPECT_EQ(
      SingboxStatus::stopped(SingboxAlert::createService, QStringLiteral("%1 boom")).toString(),
      "SingboxStatus.stopped(alert: SingboxAlert.createService, message: %1 boom)");
  EXPECT_EQ(SingboxStatus::starting().toString(), "SingboxStatus.starting()");
  EXPECT_EQ(SingboxStatus::started().toString(), "SingboxStatus.started()");
  EXPECT_EQ(SingboxStatus::stopping().toString(), "SingboxStatus.stopping()");
  EXPECT_NE(SingboxStatus::stopped(), SingboxStatus::stopped(std::nullopt, QString()));
  EXPECT_EQ(qHash(SingboxStatus::stopped(SingboxAlert::startService, QStringLiteral("x"))),
            qHash(SingboxStatus::stopped(SingboxAlert::startService, QStringLiteral("x"))));
}

TEST(EngineRecords, ProxyTypeTable) {
  struct Case {
    std::optional<QString> text;
    ProxyType expected;
  };
  const Case cases[] = {
      {QStringLiteral("vless"), ProxyType::vless},
      {QStringLiteral("VLESS"), ProxyType::vless},
      {QStringLiteral("Hysteria2"), ProxyType::hysteria2},
      {QStringLiteral("urltest"), ProxyType::urltest},
      {QStringLiteral("xfreedom"), ProxyType::xfreedom},
      {QStringLiteral("url-test"), ProxyType::unknown},
      {QString(), ProxyType::unknown},
      {std::nullopt, ProxyType::unknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(proxyTypeFromJson(c.text), c.expected)
        << c.text.value_or(QStringLiteral("<none>")).toStdString();
  }
  // Every value reads back from its own name, in declaration order; only the two groups are groups.
  ASSERT_EQ(proxyTypeValues().size(), 28u);
  for (size_t i = 0; i < proxyTypeValues().size(); ++i) {
    const ProxyType t = proxyTypeValues()[i];
    EXPECT_EQ(static_cast<size_t>(t), i);
    EXPECT_EQ(proxyTypeFromJson(proxyTypeName(t)), t);
    EXPECT_EQ(isGroup(t), t == ProxyType::selector || t == ProxyType::urltest);
    EXPECT_EQ(toString(t), "ProxyType." + proxyTypeName(t));
  }
  EXPECT_EQ(proxyTypeLabel(ProxyType::dns), "DNS");
  EXPECT_EQ(proxyTypeLabel(ProxyType::urltest), "URLTest");
  EXPECT_EQ(proxyTypeLabel(ProxyType::xtrojan), "Xtrojan");
  EXPECT_EQ(proxyTypeLabel(ProxyType::xfreedom), "xfreedom");
  EXPECT_EQ(proxyTypeLabel(ProxyType::shadowsocksr), "ShadowsocksR");
}

TEST(EngineRecords, StatsJson) {
  const auto stats = SingboxStats::fromJsonText(QStringLiteral(
      R"({"downlink-total":6,"uplink-total":5,"downlink":4,"uplink":3,"connections-out":2,"connections-in":1,"x":0})"));
  EXPECT_EQ(stats, SingboxStats(1, 2, 3, 4, 5, 6));
  EXPECT_EQ(
      stats.toJson().dump(),
      R"({"connections-in":1,"connections-out":2,"uplink":3,"downlink":4,"uplink-total":5,"downlink-total":6})");
  EXPECT_EQ(stats.toString(),
            "SingboxStats(connectionsIn: 1, connectionsOut: 2, uplink: 3, downlink: 4, "
            "uplinkTotal: 5, downlinkTotal: 6)");
  EXPECT_EQ(SingboxStats::fromJson(stats.toJson()), stats);
  EXPECT_THROW(
      SingboxStats::fromJsonText(QStringLiteral(
          R"({"connections-in":1,"connections-out":2,"uplink":3,"downlink":4,"uplink-total":5})")),
      SingboxFormatError);
  EXPECT_THROW(
      SingboxStats::fromJsonText(QStringLiteral(
          R"({"connections-in":1.5,"connections-out":2,"uplink":3,"downlink":4,"uplink-total":5,"downlink-total":6})")),
      SingboxFormatError);
}

TEST(EngineRecords, OutboundGroupsJson) {
  const auto groups = SingboxOutboundGroup::listFromJsonText(QStringLiteral(R"([
    {"tag":"select","type":"selector","selected":"auto","items":[
      {"tag":"auto","type":"urltest","url-test-delay":0},
      {"tag":"de","type":"VLESS","url-test-delay":42},
      {"tag":"odd","type":"teleport","url-test-delay":7,"reason":null}]},
    {"tag":"auto","type":null,"selected":"de"},
    {"tag":"empty","type":"urltest","selected":"","items":null}])"));
  ASSERT_EQ(groups.size(), 3);
  const SingboxOutboundGroup expected(
      QStringLiteral("select"), ProxyType::selector, QStringLiteral("auto"),
      {SingboxOutboundGroupItem(QStringLiteral("auto"), ProxyType::urltest, 0),
       SingboxOutboundGroupItem(QStringLiteral("de"), ProxyType::vless, 42),
       SingboxOutboundGroupItem(QStringLiteral("odd"), ProxyType::unknown, 7)});
  EXPECT_EQ(groups[0], expected);
  EXPECT_EQ(groups[1].type(), ProxyType::unknown);
  EXPECT_TRUE(groups[1].items().isEmpty());
  EXPECT_TRUE(groups[2].items().isEmpty());

  EXPECT_EQ(expected.toJson().dump(),
            R"({"tag":"select","type":"selector","selected":"auto","items":[)"
            R"({"tag":"auto","type":"urltest","url-test-delay":0},)"
            R"({"tag":"de","type":"vless","url-test-delay":42},)"
            R"({"tag":"odd","type":"unknown","url-test-delay":7}]})");
  EXPECT_EQ(SingboxOutboundGroup::fromJson(expected.toJson()), expected);
  EXPECT_EQ(expected.toString(),
            "SingboxOutboundGroup(tag: select, type: ProxyType.selector, selected: auto, items: ["
            "SingboxOutboundGroupItem(tag: auto, type: ProxyType.urltest, urlTestDelay: 0), "
            "SingboxOutboundGroupItem(tag: de, type: ProxyType.vless, urlTestDelay: 42), "
            "SingboxOutboundGroupItem(tag: odd, type: ProxyType.unknown, urlTestDelay: 7)])");

  // A member the engine cannot use carries its reason.
  const auto refused = SingboxOutboundGroup::listFromJsonText(QStringLiteral(
      R"([{"tag":"s","type":"selector","selected":"a","items":[)"
      R"({"tag":"hy","type":"hysteria2","url-test-delay":65535,"reason":"this kind of server is not supported"}]}])"));
  const SingboxOutboundGroupItem hy = refused[0].items()[0];
  EXPECT_EQ(hy.reason(), QStringLiteral("this kind of server is not supported"));
  EXPECT_FALSE(expected.items()[2].reason());
  EXPECT_EQ(SingboxOutboundGroupItem::fromJson(hy.toJson()), hy);

  // Items compare in order.
  const SingboxOutboundGroup reordered(
      expected.tag(), expected.type(), expected.selected(),
      {expected.items()[1], expected.items()[0], expected.items()[2]});
  EXPECT_NE(reordered, expected);
  EXPECT_EQ(qHash(SingboxOutboundGroup::fromJson(expected.toJson())), qHash(expected));

  for (
      const char* bad :
      {R"([{"tag":"g","type":5,"selected":"a"}])", R"([{"tag":"g","type":"selector"}])",
       R"([{"tag":"g","type":"selector","selected":"a","items":{}}])",
       R"([{"tag":"g","type":"selector","selected":"a","items":[1]}])",
       R"([{"tag":"g","type":"selector","selected":"a","items":[{"tag":"a","type":"direct"}]}])",
       R"([{"tag":"g","type":"selector","selected":"a","items":[{"tag":"a","type":"direct","url-test-delay":1,"reason":7}]}])",
       R"({"tag":"g"})"}) {
    EXPECT_THROW(SingboxOutboundGroup::listFromJsonText(QString::fromUtf8(bad)), SingboxFormatError)
        << bad;
  }
}

}  // namespace
}  // namespace velmorin
