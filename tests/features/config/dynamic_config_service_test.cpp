/*
 * Checks the JSON configuration made from a server list and a selection, mostly through Builder,
 * which supplies repeatable random numbers and gathers warnings. A concrete selection leads to one
 * outbound that is also the final route, while the automatic entry leads to a URL-test group drawn
 * from the list. When neither path yields a usable outbound, the result is the block-only text.
 * Several tests compare whole strings, so key order and spacing count as part of the expected
 * output.
 */
#include "features/config/data/dynamic_config_service.h"
#include "build_settings.h"
#include "features/server/model/server_display_name.h"

#include <algorithm>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>

using namespace velmorin;

namespace {

const QString kAutomaticText = QStringLiteral("Automatic selection");
// Compared as exact text, so this fallback has neither a log nor a route section.
const std::string kBlockOnly = R"({"outbounds":[{"type":"block","tag":"block"}]})";

ServerEntity server(const QString& id, const QString& url = {}) {
  return ServerEntity(id, QStringLiteral("C"), QString(),
                      url.isNull() ? "trojan://pw@s" + id + ".example:443" : url);
}

const ServerEntity& kAuto = ServerEntity::automatic();
// The byte FF never occurs in UTF-8, so the sni value cannot be decoded to text although the rest
// of the link looks ordinary.
const QString kUndecodable = QStringLiteral("vless://id@bad.example:443?sni=%FF");

// Builds with a seeded generator and collects the warnings.
struct Builder {
  // The fixed seed makes the draws repeat from run to run. The engine and the warnings are
  // declared before the service because its callbacks use them through this; a copied Builder
  // would still call back into the original.
  std::mt19937_64 engine{7};
  QStringList warnings;
  DynamicConfigService service{[this] { return engine(); },
                               [this](const QString& warning) { warnings.append(warning); }};

  std::string build(const QList<ServerEntity>& servers, const ServerEntity& selected) {
    return service.generateConfig(servers, selected, kAutomaticText).toStdString();
  }
};

// Tags of the URL-test group's members, checked against the outbounds that follow the group.
std::vector<std::string> autoMembers(const std::string& config) {
  const auto json = nlohmann::json::parse(config);
  EXPECT_EQ(json["route"]["final"], "auto");
  const auto& outbounds = json["outbounds"];
  EXPECT_EQ(outbounds[0]["tag"], "auto");
  const auto members = outbounds[0]["outbounds"].get<std::vector<std::string>>();
  EXPECT_EQ(outbounds.size(), members.size() + 1);
  // Both sizes bound the loop, since a failed size check above does not stop the function.
  for (size_t i = 0; i < members.size() && i + 1 < outbounds.size(); ++i) {
    EXPECT_EQ(outbounds[i + 1]["tag"], members[i]);
  }
  return members;
}

}  // namespace

TEST(ConfigBuilderDynamic, EmptyListGivesBlockOnly) {
  Builder builder;
  // Server 5 carries a working link, yet an empty list still gives block-only; the selection's own
  // link counts only when the list has entries.
  EXPECT_EQ(builder.build({}, server("5")), kBlockOnly);
  EXPECT_EQ(builder.build({}, kAuto), kBlockOnly);
}

TEST(ConfigBuilderDynamic, SelectedServerGetsItsOutboundAsFinal) {
  Builder builder;
  const ServerEntity frankfurt(QStringLiteral("5"), QStringLiteral("Germany"),
                               QStringLiteral("Frankfurt"),
                               QStringLiteral("trojan://pw@de.example:443"));
  // The tag is the display name with its separators turned into underscores: "5: Germany,
  // Frankfurt" becomes 5__Germany__Frankfurt. Server 1 is in the list but gets no outbound.
  EXPECT_EQ(
      builder.build({server("1"), frankfurt}, frankfurt),
      R"({"log":{"level":"warn"},"outbounds":[{"type":"trojan","tag":"5__Germany__Frankfurt",)"
      R"("server":"de.example","server_port":443,"password":"pw","tls":{"enabled":true,)"
      R"("server_name":"de.example"}}],"route":{"final":"5__Germany__Frankfurt"}})");
}

TEST(ConfigBuilderDynamic, SelectionIsLookedUpByExactId) {
  Builder builder;
  const QList<ServerEntity> servers{server("1"), server("auto"), server("7")};
  // The list's entry wins over the link the selection carries.
  EXPECT_NE(builder.build(servers, server("7", "http://stale")).find("s7.example"),
            std::string::npos);
  // Gone from the list: the selection's own link.
  EXPECT_NE(builder.build(servers, server("9")).find(R"("tag":"9__C","server":"s9.example")"),
            std::string::npos);
  // "auto" in lower case is an ordinary id; its display name is still the automatic text.
  EXPECT_EQ(nlohmann::json::parse(builder.build(servers, server("auto", {})))["route"]["final"],
            "Automatic_selection");
  // A selection without an outbound gives block-only.
  EXPECT_EQ(builder.build(servers, server("9", "http://x")), kBlockOnly);
}

TEST(ConfigBuilderDynamic, AutomaticChoiceGroupsDrawnPremiumServers) {
  Builder builder;
  // Ids 1 and 2 qualify; 150 and the non-numeric x9 do not, and they are not used to fill the
  // third place.
  const std::string config =
      builder.build({server("1"), server("150"), server("2"), server("x9")}, kAuto);
  auto members = autoMembers(config);
  // Member order depends on the draw, so the tags are sorted before comparing.
  std::sort(members.begin(), members.end());
  EXPECT_EQ(members, (std::vector<std::string>{"1__C", "2__C"}));

  // The group's keys in their order; a generator giving 0 puts the second server first.
  DynamicConfigService zeros([] { return quint64(0); });
  // Spliced into the expected text, so the test follows the setting when the address changes.
  const std::string url = settings::kConnectionTestUrl;
  EXPECT_EQ(
      zeros.generateConfig({server("1"), server("2")}, kAuto, kAutomaticText).toStdString(),
      R"({"log":{"level":"warn"},"outbounds":[{"type":"urltest","tag":"auto",)"
      R"("outbounds":["2__C","1__C"],"url":")" +
          url +
          R"(","interval":"5m","tolerance":50,)"
          R"("idle_timeout":"30m","interrupt_exist_connections":false},)"
          R"({"type":"trojan","tag":"2__C","server":"s2.example","server_port":443,"password":"pw",)"
          R"("tls":{"enabled":true,"server_name":"s2.example"}},)"
          R"({"type":"trojan","tag":"1__C","server":"s1.example","server_port":443,"password":"pw",)"
          R"("tls":{"enabled":true,"server_name":"s1.example"}}],"route":{"final":"auto"}})");
}

TEST(ConfigBuilderDynamic, AutomaticChoiceDrawsThreeOfTheFirstTwentyPremium) {
  QList<ServerEntity> servers;
  for (int id = 0; id < 30; ++id) servers.append(server(QString::number(id)));
  std::set<std::string> seen;
  Builder builder;
  // A given server misses one round with chance 17/20, so over 200 rounds with about 0.85^200,
  // near 10^-14. Seeing all twenty is therefore a fair demand on an even draw.
  for (int round = 0; round < 200; ++round) {
    const auto members = autoMembers(builder.build(servers, kAuto));
    EXPECT_EQ(members.size(), 3u);
    seen.insert(members.begin(), members.end());
  }
  EXPECT_EQ(seen.size(), 20u);  // every one of the first twenty premium servers, none after
  EXPECT_FALSE(seen.contains("20__C"));
}

TEST(ConfigBuilderDynamic, AutomaticChoiceWithoutPremiumUsesTheFirstTwenty) {
  QList<ServerEntity> servers;
  // Ids 100 to 124 include no premium server, so the group takes 100 to 119 whole instead of
  // drawing three.
  for (int id = 100; id < 125; ++id) servers.append(server(QString::number(id)));
  Builder builder;
  for (int round = 0; round < 20; ++round) {
    const auto members = autoMembers(builder.build(servers, kAuto));
    // Counting distinct tags in a set would expose a server listed twice.
    EXPECT_EQ(std::set<std::string>(members.begin(), members.end()).size(), 20u);
    // This is a text comparison, which works because the ids all have three digits: "119__C" sorts
    // before "120", while "120__C" sorts after it as the longer string.
    for (const auto& tag : members) EXPECT_LT(tag, "120") << tag;  // never the last five
  }
}

TEST(ConfigBuilderDynamic, AutomaticChoiceDropsServersWithoutOutbound) {
  Builder builder;
  // Every premium server's link is unusable: block-only, though the others would work.
  EXPECT_EQ(builder.build({server("1", "http://a"), server("2", "ss://x"),
                           server("3", kUndecodable), server("100"), server("101")},
                          kAuto),
            kBlockOnly);
  // Each server left out is named, a link that yields none with its scheme only.
  ASSERT_EQ(builder.warnings.size(), 3);
  // The warnings are joined first, so the check holds in whatever order the drawn servers were
  // handled.
  EXPECT_TRUE(builder.warnings.join('\n').contains(
      QStringLiteral("\"1: C\" left out: its share link (http://) cannot be read")))
      << builder.warnings.join('\n').toStdString();
  EXPECT_TRUE(DynamicConfigService::isBlockOnly(QString::fromStdString(kBlockOnly)));

  // A malformed link among good ones: only that server is left out, with a warning naming it.
  builder.warnings.clear();
  auto members =
      autoMembers(builder.build({server("1"), server("2", kUndecodable), server("3")}, kAuto));
  std::sort(members.begin(), members.end());
  EXPECT_EQ(members, (std::vector<std::string>{"1__C", "3__C"}));
  // ASSERT here, because the next lines index the first warning.
  ASSERT_EQ(builder.warnings.size(), 1);
  EXPECT_TRUE(builder.warnings[0].contains(QStringLiteral("\"2: C\"")));
  // The warning names the server but must not reveal the host from its link.
  EXPECT_FALSE(builder.warnings[0].contains(QStringLiteral("bad.example")));
}

TEST(ConfigBuilderDynamic, UndecodableSelectedServerGivesBlockOnlyWithWarning) {
  Builder builder;
  const ServerEntity bad = server("4", kUndecodable);
  // Server 1 would work, but a server the user picked is not replaced by another one.
  EXPECT_EQ(builder.build({server("1"), bad}, bad), kBlockOnly);
  EXPECT_EQ(builder.warnings.size(), 1);
}

TEST(ConfigBuilderDynamic, DisplayNamesLeaveOutAnUnknownOrEmptyCity) {
  const auto name = [](const char* id, const char* country, const char* city) {
    return serverDisplayName(ServerEntity(QString::fromUtf8(id), QString::fromUtf8(country),
                                          QString::fromUtf8(city), QString()),
                             kAutomaticText);
  };
  EXPECT_EQ(name("5", "Germany", "Frankfurt"), QStringLiteral("5: Germany, Frankfurt"));
  EXPECT_EQ(name("5", "Germany", "Unknown"), QStringLiteral("5: Germany"));
  // "Unknown" is dropped as a city but kept as a country, so the name never ends up as a bare id
  // here.
  EXPECT_EQ(name("5", "Unknown", ""), QStringLiteral("5: Unknown"));
  // The id auto decides alone; country and city are ignored.
  EXPECT_EQ(name("auto", "Germany", "Berlin"), kAutomaticText);
}

// An engine refuses two outbounds with one tag: the second gets a numbered suffix.
TEST(ConfigBuilderDynamic, AlikeTagsAreNumbered) {
  Builder builder;
  // Same id, and "A-B" and "A B" both turn into A_B, so the two servers collide on the tag 1__A_B.
  const QList<ServerEntity> servers{ServerEntity(QStringLiteral("1"), QStringLiteral("A-B"), {},
                                                 QStringLiteral("trojan://pw@a.example:1")),
                                    ServerEntity(QStringLiteral("1"), QStringLiteral("A B"), {},
                                                 QStringLiteral("trojan://pw@b.example:1"))};
  const std::string config = builder.build(servers, kAuto);
  std::vector<std::string> members = autoMembers(config);
  // Which server gets the suffix depends on the draw order, so the test fixes the set of tags, not
  // their owners.
  std::sort(members.begin(), members.end());
  EXPECT_EQ(members, (std::vector<std::string>{"1__A_B", "1__A_B_2"}));
  // Both hosts must appear, which rules out one server being written twice under two tags.
  EXPECT_NE(config.find("a.example"), std::string::npos);
  EXPECT_NE(config.find("b.example"), std::string::npos);
}
