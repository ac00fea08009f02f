#include "features/connection/model/connection_status.h"
#include "core/localization/translations.h"
#include "features/connection/model/connection_failure.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmorin {
namespace {

TEST(ConnectionStatusModel, FormatForTheLog) {
  const struct {
    ConnectionStatus status;
    QString formatted;
  } cases[] = {
      {ConnectionStatus::connecting(), "CONNECTING"},
      {ConnectionStatus::connected(), "CONNECTED"},
      {ConnectionStatus::disconnecting(), "DISCONNECTING"},
      {ConnectionStatus::disconnected(), "DISCONNECTED"},
      {ConnectionStatus::disconnected(ConnectionFailure::unexpected(QStringLiteral("boom"))),
       "CONNECTION FAILURE: ConnectionFailure.unexpected(error: boom, stackTrace: null)"},
      {ConnectionStatus::disconnected(ConnectionFailure::missingPrivilege()),
       "CONNECTION FAILURE: ConnectionFailure.missingPrivilege()"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.status.format(), c.formatted);
}

TEST(ConnectionStatusModel, ButtonLabelAndTextForm) {
  const Translations t;
  EXPECT_EQ(ConnectionStatus::connecting().present(t), "Connecting");
  EXPECT_EQ(ConnectionStatus::connected().present(t), "Connected");
  EXPECT_EQ(ConnectionStatus::disconnecting().present(t), "Disconnecting");
  EXPECT_EQ(ConnectionStatus::disconnected().present(t), "Tap To Connect");
  EXPECT_EQ(ConnectionStatus::disconnected(ConnectionFailure::invalidConfig("x")).present(t),
            "Tap To Connect");

  EXPECT_EQ(ConnectionStatus::connected().toString(), "ConnectionStatus.connected()");
  EXPECT_EQ(ConnectionStatus::disconnected().toString(),
            "ConnectionStatus.disconnected(connectionFailure: null)");
  EXPECT_EQ(ConnectionStatus::disconnected(ConnectionFailure::invalidConfig()).toString(),
            "ConnectionStatus.disconnected(connectionFailure: "
            "ConnectionFailure.invalidConfig(message: null))");
}

TEST(ConnectionFailureModel, TextFormsAndPresentation) {
  const Translations t;
  const QString privilegeMsg = QStringLiteral(
      "VPN Mode Requires Administrator Privileges. Either relaunch the app as administrator or "
      "change service mode.");
  const struct {
    ConnectionFailure failure;
    QString text;
    FailurePair presented;
  } cases[] = {
      {ConnectionFailure::invalidConfig("no outbounds"),
       "ConnectionFailure.invalidConfig(message: no outbounds)",
       {"Invalid Configuration", QStringLiteral("no outbounds")}},
      {ConnectionFailure::invalidConfigOption(),
       "ConnectionFailure.invalidConfigOption(message: null)",
       {"Invalid Configuration Options", std::nullopt}},
      {ConnectionFailure::missingPrivilege(),
       "ConnectionFailure.missingPrivilege()",
       {"Missing Privilege", privilegeMsg}},
      {ConnectionFailure::missingNotificationPermission("n"),
       "ConnectionFailure.missingNotificationPermission(message: n)",
       {"Missing Notification Permission", QStringLiteral("n")}},
      {ConnectionFailure::missingVpnPermission("v"),
       "ConnectionFailure.missingVpnPermission(message: v)",
       {"Missing VPN Permission", QStringLiteral("v")}},
      {ConnectionFailure::unexpected(AnyError::of(std::runtime_error("disk full")),
                                     StackTrace("#0 main")),
       "ConnectionFailure.unexpected(error: disk full, stackTrace: #0 main)",
       {"Unexpected Failure", std::nullopt}},
      {ConnectionFailure::unexpected(std::nullopt, {}),
       "ConnectionFailure.unexpected(error: null, stackTrace: null)",
       {"Unexpected Failure", std::nullopt}},
      // The engine's reason for a refused start is the detail.
      {ConnectionFailure::unexpected(
           QStringLiteral("hy: this kind of server is not supported (hysteria2)")),
       "ConnectionFailure.unexpected(error: hy: this kind of server is not supported (hysteria2), "
       "stackTrace: null)",
       {"Unexpected Failure",
        QStringLiteral("hy: this kind of server is not supported (hysteria2)")}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.failure.toString(), c.text);
    EXPECT_EQ(c.failure.present(t), c.presented) << c.text.toStdString();
    EXPECT_EQ(c.failure.unexpected() != nullptr,
              c.failure.kind() == ConnectionFailure::Kind::unexpected);
  }
}

TEST(ConnectionFailureModel, EqualityByCaseAndFields) {
  EXPECT_EQ(ConnectionFailure::missingPrivilege(), ConnectionFailure::missingPrivilege());
  EXPECT_NE(ConnectionFailure::invalidConfig("a"), ConnectionFailure::invalidConfig("b"));
  EXPECT_NE(ConnectionFailure::invalidConfig("a"), ConnectionFailure::invalidConfigOption("a"));
  EXPECT_NE(ConnectionFailure::invalidConfig(), ConnectionFailure::invalidConfig(""));
  // Engine texts compare by value; other errors by identity.
  EXPECT_EQ(ConnectionFailure::unexpected(QStringLiteral("x")),
            ConnectionFailure::unexpected(QStringLiteral("x")));
  EXPECT_EQ(qHash(ConnectionFailure::unexpected(QStringLiteral("x"))),
            qHash(ConnectionFailure::unexpected(QStringLiteral("x"))));
  EXPECT_NE(ConnectionFailure::unexpected(QStringLiteral("x")),
            ConnectionFailure::unexpected(QStringLiteral("y")));
  const AnyError error = AnyError::of(std::runtime_error("e"));
  EXPECT_EQ(ConnectionFailure::unexpected(error, StackTrace("s")),
            ConnectionFailure::unexpected(error, StackTrace("s")));
  EXPECT_NE(ConnectionFailure::unexpected(error, StackTrace("s")),
            ConnectionFailure::unexpected(error, StackTrace("t")));
  EXPECT_NE(ConnectionFailure::unexpected(AnyError::of(std::runtime_error("e")), {}),
            ConnectionFailure::unexpected(AnyError::of(std::runtime_error("e")), {}));
  EXPECT_EQ(ConnectionStatus::disconnected(ConnectionFailure::missingPrivilege()),
            ConnectionStatus::disconnected(ConnectionFailure::missingPrivilege()));
  EXPECT_NE(ConnectionStatus::disconnected(),
            ConnectionStatus::disconnected(ConnectionFailure::missingPrivilege()));
}

}  // namespace
}  // namespace velmorin
