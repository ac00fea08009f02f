// The connection repository driving the stand-in engine through the real engine service, in a
// throw-away home folder.
#include "features/connection/data/connection_repository.h"
#include "support/engine_library.h"
#include "support/free_port.h"

#include "core/directories/private_files.h"
#include "features/connection/connection_test_support.h"
#include "features/connection/data/connection_platform_source.h"
#include "features/connection/engine_connection.h"
#include "features/rule_sets/data/bundled_rule_sets_service.h"
#include "singbox/model/singbox_config_option.h"
#include "singbox/service/singbox_native_library.h"
#include "singbox/service/singbox_service.h"
#include "support/wait.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

using test::await;
using test::FakePlatform;
using test::LogRecorder;
using Json = nlohmann::ordered_json;

class ConnectionEndToEnd : public ::testing::Test, public test::EngineConnection {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    log = LogRecorder::install();
    openEngine(testing::standInEnginePath());

    options.region = QStringLiteral("ir");
    options.blockAds = true;
    options.bypassLan = true;
    options.mixedPort = testing::freePort();
    options.localDnsPort = testing::freePort();
  }
  void TearDown() override {
    closeEngine();
    SingboxBindings::setLibraryPath({});
    LogRecorder::uninstall();
  }

  void build(std::shared_ptr<ConnectionPlatformSource> platform) {
    buildRepository(std::move(platform));
  }
  bool waitFor(const ConnectionStatus& status) {
    return test::waitUntil([&] { return !statuses.isEmpty() && statuses.last() == status; });
  }
  static QString minimalConfig(const char* secondTag = "spare") {
    return QString::fromStdString(Json{
        {"outbounds",
         Json::array(
             {{{"type", "vless"}, {"tag", "de"}, {"server", "127.0.0.1"}, {"server_port", 9}},
              {{"type", "vless"},
               {"tag", secondTag},
               {"server", "127.0.0.1"},
               {"server_port", 9}}})},
        {"route", {{"final", "de"}}}}.dump());
  }

  std::shared_ptr<LogRecorder> log;
};

TEST_F(ConnectionEndToEnd, ConnectsOnLocalRuleSetsAndDisconnectsKeepingTheEncryptedCopy) {
  build(std::make_shared<FakePlatform>(true));
  ASSERT_TRUE(await(repository->connect(minimalConfig(), options, false).run()).isRight());
  ASSERT_TRUE(waitFor(ConnectionStatus::connected()));
  EXPECT_TRUE(statuses.contains(ConnectionStatus::connecting()));

  const QString full = dirs.tempDir.filePath("temp_config_full.json");
  QFile file(full);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const Json config = Json::parse(file.readAll().toStdString());
  ASSERT_EQ(config["route"]["rule_set"].size(), 5u);  // ads, private x2, ir x2
  for (const Json& entry : config["route"]["rule_set"]) {
    EXPECT_EQ(entry["type"], "local");
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(entry["path"].get<std::string>())));
  }
  EXPECT_TRUE(log->contains("INFO ConnectionRepositoryImpl: using bundled rule-sets: " + full));

  ASSERT_TRUE(await(repository->disconnect().run()).isRight());
  ASSERT_TRUE(waitFor(ConnectionStatus::disconnected()));
  EXPECT_FALSE(QFileInfo::exists(dirs.tempDir.filePath("temp_config.json")));
  EXPECT_FALSE(QFileInfo::exists(full));
  EXPECT_TRUE(QFileInfo::exists(dirs.workingDir.filePath("config.json")));

  // Again: the set-up is not repeated.
  ASSERT_TRUE(await(repository->connect(minimalConfig(), options, false).run()).isRight());
  ASSERT_TRUE(waitFor(ConnectionStatus::connected()));
  EXPECT_TRUE(log->contains("Singbox already initialized, skipping setup"));
}

TEST_F(ConnectionEndToEnd, EngineStoppingWithAnAlertIsAFailedConnection) {
  build(std::make_shared<FakePlatform>(true));
  ASSERT_TRUE(await(repository->connect(minimalConfig("de"), options, false).run()).isRight());
  ASSERT_TRUE(test::waitUntil(
      [&] { return !statuses.isEmpty() && statuses.last().connectionFailure().has_value(); }));
  const ConnectionFailure failure = *statuses.last().connectionFailure();
  EXPECT_EQ(failure.kind(), ConnectionFailure::Kind::unexpected);
  EXPECT_TRUE(failure.toString().startsWith("ConnectionFailure.unexpected(error: "));
  EXPECT_FALSE(failure.unexpected()->error->toString().isEmpty());
}

TEST_F(ConnectionEndToEnd, TunWithoutPrivilegeLeavesTheEngineUntouched) {
  options.enableTun = true;
  build(std::make_shared<FakePlatform>(false));
  const auto result = await(repository->connect(minimalConfig(), options, false).run());
  EXPECT_EQ(result, (Result<ConnectionFailure, Unit>(Left{ConnectionFailure::missingPrivilege()})));
  EXPECT_FALSE(QFileInfo::exists(dirs.workingDir.filePath("box.log")));  // never set up
  EXPECT_FALSE(QFileInfo::exists(dirs.workingDir.filePath("config.json")));
  EXPECT_TRUE(QDir(dirs.tempDir).isEmpty());
  EXPECT_EQ(statuses, QList<ConnectionStatus>({ConnectionStatus::disconnected()}));
  repository.reset();  // nothing to disconnect
}

}  // namespace
}  // namespace velmorin
