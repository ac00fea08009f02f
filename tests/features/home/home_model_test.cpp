// The home page's rules: the connect button's looks, premium marking, the server sheet's
// scroll target, the footer's outbound names and when the footer shows.
#include "core/localization/translations.h"
#include "features/home/model/connection_button_look.h"
#include "features/home/model/proxy_name.h"
#include "features/home/model/server_marking.h"
#include "features/home/presentation/home_view_model.h"

#include <gtest/gtest.h>

namespace velmorin {
namespace {

using Tone = ConnectionButtonTone;
using State = AsyncValue<ConnectionStatus>;

ServerEntity entity(const QString& id, const QString& country = QStringLiteral("Germany"),
                    const QString& city = QStringLiteral("Berlin")) {
  return ServerEntity(id, country, city, QStringLiteral("vless://u@127.0.0.1:9"));
}

TEST(HomeButton, TheVisualStateTable) {
  const auto t = Translations::build();
  const auto failure = ConnectionFailure::missingPrivilege();
  const State error = State::error(AnyError::of(failure), {});
  const struct {
    const char* name;
    State state;
    bool pending, switching;
    QString text, statusLabel;
    bool loading;
    Tone icon, shadow;
    double opacity;
  } cases[] = {
      {"loading", State::loading(), false, false, "Connecting", "DISCONNECTED", true, Tone::red,
       Tone::amber, 0.5},
      {"disconnected", State::data(ConnectionStatus::disconnected()), false, false,
       "Tap To Connect", "DISCONNECTED", false, Tone::red, Tone::red, 0.5},
      {"disconnected after a failure", State::data(ConnectionStatus::disconnected(failure)), false,
       false, "Tap To Connect", "DISCONNECTED", false, Tone::red, Tone::red, 0.5},
      {"connecting", State::data(ConnectionStatus::connecting()), false, false, "Connecting",
       "DISCONNECTED", false, Tone::red, Tone::red, 0.5},
      {"connected", State::data(ConnectionStatus::connected()), false, false, "Connected",
       "CONNECTED", false, Tone::connected, Tone::connected, 0.5},
      {"connected, options changed", State::data(ConnectionStatus::connected()), true, false,
       "Reconnect", "CONNECTED", false, Tone::connected, Tone::connected, 0.5},
      {"disconnected, options changed", State::data(ConnectionStatus::disconnected()), true, false,
       "Tap To Connect", "DISCONNECTED", false, Tone::red, Tone::red, 0.5},
      {"disconnecting", State::data(ConnectionStatus::disconnecting()), false, false,
       "Disconnecting", "DISCONNECTED", false, Tone::red, Tone::red, 0.5},
      {"error", error, false, false, "Tap To Connect", "DISCONNECTED", false, Tone::red, Tone::red,
       0.5},
      {"error keeping connected",
       State::error(AnyError::of(failure), {})
           .copyWithPrevious(State::data(ConnectionStatus::connected())),
       false, false, "Tap To Connect", "DISCONNECTED", false, Tone::red, Tone::red, 0.5},
      {"switching while connected", State::data(ConnectionStatus::connected()), true, true,
       "Switching", "CONNECTED", false, Tone::orange, Tone::orange, 0.6},
      {"switching while loading", State::loading(), false, true, "Switching", "DISCONNECTED", true,
       Tone::orange, Tone::orange, 0.6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ConnectionButtonLook look = connectionButtonLook(c.state, c.pending, c.switching, *t);
    EXPECT_EQ(look.text, c.text);
    EXPECT_EQ(look.statusLabel, c.statusLabel);
    EXPECT_EQ(look.loading, c.loading);
    if (!c.loading) {
      EXPECT_EQ(look.icon, c.icon);
    }
    EXPECT_EQ(look.shadow, c.shadow);
    EXPECT_DOUBLE_EQ(look.shadowOpacity, c.opacity);
  }
}

TEST(HomeMarking, PremiumCardAndSheetRows) {
  const ServerEntity five = entity("5"), plain = entity("150");
  const ServerEntity& automatic = ServerEntity::automatic();
  const struct {
    const char* name;
    ServerEntity selected;
    QList<ServerEntity> list;
    bool marked;
  } cards[] = {{"automatic, empty list", automatic, {}, false},
               {"automatic, a premium server listed", automatic, {plain, five}, true},
               {"automatic, no premium server", automatic, {plain}, false},
               {"a premium server", five, {}, true},
               {"an ordinary server beside a premium one", plain, {five, plain}, false}};
  for (const auto& c : cards)
    EXPECT_EQ(selectorMarkedPremium(c.selected, c.list), c.marked) << c.name;

  // The sheet: the automatic row first; it is premium when a listed server is.
  const QList<ServerEntity> rows = serverSheetRows({plain, five});
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows[0], automatic);
  EXPECT_TRUE(optionMarkedPremium(rows[0], true, anyPremium({plain, five})));
  EXPECT_FALSE(optionMarkedPremium(rows[0], true, anyPremium({plain})));
  EXPECT_FALSE(optionMarkedPremium(rows[1], false, true));
  EXPECT_TRUE(optionMarkedPremium(rows[2], false, false));
  EXPECT_EQ(serverSheetRows({}), QList<ServerEntity>{automatic});

  // The selected row is the first equal by value; a restored record that differs has none.
  EXPECT_EQ(selectedSheetRow(rows, five), 2);
  EXPECT_EQ(selectedSheetRow(rows, automatic), 0);
  EXPECT_EQ(selectedSheetRow(rows, entity("5", "Germany", "Munich")), std::nullopt);
}

TEST(HomeMarking, TheSheetScrollsTheSelectedRowToTheMiddle) {
  const double viewport = 400, maxExtent = 41 * kServerRowExtent - viewport;  // 40 servers + auto
  EXPECT_DOUBLE_EQ(sheetScrollTarget(30, viewport, maxExtent), 30 * 73 - 200 + 36.5);
  EXPECT_DOUBLE_EQ(sheetScrollTarget(1, viewport, maxExtent), 0) << "clamped: the list stays";
  EXPECT_DOUBLE_EQ(sheetScrollTarget(40, viewport, maxExtent), maxExtent) << "clamped at the end";
  EXPECT_DOUBLE_EQ(sheetScrollTarget(std::nullopt, viewport, maxExtent), 0);
  EXPECT_DOUBLE_EQ(sheetScrollTarget(3, viewport, 0), 0) << "a list shorter than the viewport";
}

TEST(HomeFooter, TheOutboundNameTable) {
  const QString automatic = QStringLiteral("Automatic selection");
  const QList<ServerEntity> listed{entity("12"), entity("7", "France", "Unknown"),
                                   entity("12", "Spain", "")};
  const struct {
    std::optional<QString> selected;
    QString name;
    QList<ServerEntity> servers;
    QString shown;
  } cases[] = {
      {std::nullopt, "auto", {}, automatic},
      {"auto", "select", {}, automatic},
      {"12__Germany__Berlin", "select", {}, "12 Germany Berlin"},
      {"   ", "de_1", {}, "de 1"},
      {"", "de-1", {}, "de-1"},
      {"server-12", "select", listed, "12: Germany, Berlin"},
      {"server-7", "select", listed, "7: France"},
      {"server-12", "select", {}, "server-12"},
      {"server-99", "select", listed, "server-99"},
      {std::nullopt, "  a \t\n b_ ", {}, "a b"},
      {std::nullopt, "Auto", {}, "Auto"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatProxyName(c.selected, c.name, c.servers, automatic), c.shown)
        << c.selected.value_or("(none)").toStdString() << " / " << c.name.toStdString();
  }
}

TEST(HomeFooter, ShowsBelowTheWideShellOnly) {
  for (const auto& [width, shown] : {std::pair{368.0, true},
                                     {699.0, true},
                                     {839.0, true},
                                     {839.9, true},
                                     {840.0, false},
                                     {1280.0, false}})
    EXPECT_EQ(HomeViewModel::showsFooter(width), shown) << width;
}

}  // namespace
}  // namespace velmorin
