#include "features/connection/data/connection_repository.h"
#include "features/connection/data/tun_leftovers.h"

#include "core/directories/app_directories_provider.h"
#include "core/state/async_provider.h"
#include "core/state/provider_container.h"
#include "features/connection/data/connection_repository_provider.h"
#include "singbox/service/singbox_service_provider.h"

#include "core/async/clock.h"
#include "core/directories/private_files.h"
#include "features/connection/connection_test_support.h"
#include "features/connection/data/connection_platform_source.h"
#include "features/connection/fake_singbox_service.h"
#include "features/rule_sets/data/bundled_rule_sets_service.h"
#include "singbox/model/singbox_config_option.h"
#include "singbox/model/singbox_status.h"
#include "support/fake_clock.h"
#include "support/wait.h"

#include <nlohmann/json.hpp>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmorin {
namespace {

using namespace std::chrono_literals;
using test::await;
using test::FakeAssets;
using test::FakePlatform;
using test::FakeSingboxService;
using test::LogRecorder;
using test::ready;
using Json = nlohmann::ordered_json;
using Outcome = Result<ConnectionFailure, Unit>;

const QString kConfig = QStringLiteral(R"({"outbounds":[{"type":"vless","tag":"x"}]})");

QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ConnectionRepositoryFlow : public ::testing::Test, public test::ConnectionHome {
 public:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    log = LogRecorder::install();
    engine = std::make_shared<FakeSingboxService>();
    platform = std::make_shared<FakePlatform>();
    options.region = QStringLiteral("ir");
    ruleSets = std::make_shared<BundledRuleSetsService>(
        dirs.workingDir.filePath("rule-sets"), std::make_shared<FakeAssets>());  // none carried
  }
  void TearDown() override {
    // A connect still waiting for late rule sets is released, so its coroutines end with the test.
    lateRuleSets.completeError(std::runtime_error("the test is over"));
    LogRecorder::uninstall();
  }

  /// Rule sets with "geoip-ir.srs", and an engine whose full configuration asks for it remotely.
  void carryRuleSets() {
    auto assets = std::make_shared<FakeAssets>();
    assets->assets = {{"assets/core/rule_sets/geoip-ir.srs", "IR"}};
    ruleSets =
        std::make_shared<BundledRuleSetsService>(dirs.workingDir.filePath("rule-sets"), assets);
    await(ruleSets->extract());
    engine->generated = Right<QString>{QStringLiteral(
        R"({"route":{"rule_set":[{"tag":"geoip-ir","type":"remote","format":"binary","url":"https://h.invalid/geoip-ir.srs"}]}})")};
  }

  std::shared_ptr<ConnectionRepositoryImpl> repo() {
    if (!repo_) {
      repo_ = std::make_shared<ConnectionRepositoryImpl>(
          dirs, engine, platform,
          [this] { return ruleSetsLate ? lateRuleSets.future() : ready(ruleSets); }, clock);
    }
    return repo_;
  }
  Outcome connect(const QString& config = kConfig) {
    return await(repo()->connect(config, options, false).run());
  }
  Outcome disconnect() { return await(repo()->disconnect().run()); }

  QString tempFile() const { return dirs.tempDir.filePath("temp_config.json"); }
  QString fullFile() const { return dirs.tempDir.filePath("temp_config_full.json"); }
  QString activeFile() const { return dirs.workingDir.filePath("config.json"); }

  std::shared_ptr<LogRecorder> log;
  std::shared_ptr<FakeSingboxService> engine;
  std::shared_ptr<FakePlatform> platform;
  SingboxConfigOption options;
  std::shared_ptr<BundledRuleSetsService> ruleSets;
  bool ruleSetsLate = false;
  Completer<std::shared_ptr<BundledRuleSetsService>> lateRuleSets;
  FakeClock clock;
  std::shared_ptr<ConnectionRepositoryImpl> repo_;
};

TEST_F(ConnectionRepositoryFlow, TunWithoutPrivilegeFailsBeforeTouchingEngineOrFiles) {
  options.enableTun = true;
  platform->privileged = false;
  EXPECT_EQ(connect(), Outcome(Left{ConnectionFailure::missingPrivilege()}));
  EXPECT_TRUE(engine->calls.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(activeFile()));
  EXPECT_FALSE(QFileInfo::exists(tempFile()));
  EXPECT_TRUE(log->contains("WARNING ConnectionRepositoryImpl: Missing privileges for TUN mode"));
  EXPECT_FALSE(repo()->configOptionsSnapshot());

  platform->privileged = true;
  EXPECT_TRUE(connect().isRight());
  EXPECT_TRUE(log->contains("INFO ConnectionRepositoryImpl: TUN privileges are granted"));
}

TEST_F(ConnectionRepositoryFlow, ConnectStoresBothCopiesAndSetsUpOnce) {
  ASSERT_TRUE(connect().isRight());
  EXPECT_EQ(engine->calls, QStringList({"setup debug=off", "changeOptions " + options.toJsonText(),
                                        "start " + tempFile(), "started " + tempFile()}));
  EXPECT_EQ(repo()->configOptionsSnapshot(), options);
  EXPECT_EQ(readFile(tempFile()), kConfig.toUtf8());
  const QByteArray encrypted = readFile(activeFile());
  EXPECT_EQ(QByteArray::fromBase64(encrypted).size(), (kConfig.size() / 16 + 1) * 16);
  for (const QString& file : {tempFile(), activeFile()})
    EXPECT_EQ(QFileInfo(file).permissions() & 0x0077, 0) << file.toStdString();  // 0600
  EXPECT_TRUE(log->contains("TUN mode is disabled, skipping privilege check"));
  EXPECT_TRUE(
      log->contains("INFO ConnectionRepositoryImpl: Writing encrypted config to: " + activeFile()));
  EXPECT_TRUE(log->contains(
      "INFO ConnectionRepositoryImpl: Connect method finished successfully, service is starting."));

  engine->calls.clear();
  ASSERT_TRUE(connect().isRight());
  EXPECT_EQ(engine->count("setup"), 0);
  EXPECT_TRUE(
      log->contains("DEBUG ConnectionRepositoryImpl: Singbox already initialized, skipping setup"));
  EXPECT_NE(readFile(activeFile()), encrypted);  // fresh vector every time
}

TEST_F(ConnectionRepositoryFlow, RuleSetsAreLocalisedIntoTheFullConfiguration) {
  carryRuleSets();
  ASSERT_TRUE(connect().isRight());
  const Json full = Json::parse(readFile(fullFile()).toStdString());
  EXPECT_EQ(full["route"]["rule_set"][0],
            (Json{{"type", "local"},
                  {"tag", "geoip-ir"},
                  {"format", "binary"},
                  {"path", dirs.workingDir.filePath("rule-sets/geoip-ir.srs").toStdString()}}));
  const QString asIs = options.copyWith([](auto& o) { o.executeConfigAsIs = true; }).toJsonText();
  EXPECT_EQ(engine->calls, QStringList({"setup debug=off", "changeOptions " + options.toJsonText(),
                                        "generate " + tempFile(), "changeOptions " + asIs,
                                        "start " + fullFile(), "started " + fullFile()}));
  EXPECT_EQ(repo()->configOptionsSnapshot(), options);  // as applied, not as run
  EXPECT_TRUE(
      log->contains("INFO ConnectionRepositoryImpl: using bundled rule-sets: " + fullFile()));
}

TEST_F(ConnectionRepositoryFlow, LocalisationFallsBackToThePlainFile) {
  const struct {
    const char* what;
    std::function<void(ConnectionRepositoryFlow&)> arrange;
    const char* logged;
  } cases[] = {
      {"generate fails",
       [](ConnectionRepositoryFlow& t) { t.engine->generated = Left<QString>{"no file"}; },
       "WARNING ConnectionRepositoryImpl: rule-set localization: generate config failed: no file"},
      {"nothing to replace",
       [](ConnectionRepositoryFlow& t) {
         t.engine->generated = Right<QString>{R"({"route":{"rule_set":[]}})"};
       },
       "DEBUG ConnectionRepositoryImpl: rule-set localization: nothing to replace"},
      {"options refused",
       [](ConnectionRepositoryFlow& t) { t.engine->asIsOptionsError = "refused"; },
       "WARNING ConnectionRepositoryImpl: rule-set localization: changeOptions failed, skipping"},
      {"full configuration is not JSON",
       [](ConnectionRepositoryFlow& t) { t.engine->generated = Right<QString>{"<html>"}; },
       "WARNING ConnectionRepositoryImpl: rule-set localization skipped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    carryRuleSets();
    engine->calls.clear();
    c.arrange(*this);
    ASSERT_TRUE(connect().isRight());
    EXPECT_TRUE(engine->calls.contains("start " + tempFile()));
    EXPECT_TRUE(log->contains(c.logged));
  }
}

TEST_F(ConnectionRepositoryFlow, LateRuleSetServiceIsSkippedAfterFiveSeconds) {
  carryRuleSets();
  ruleSetsLate = true;
  test::TaskProbe<Outcome> run(repo()->connect(kConfig, options, false).run());
  ASSERT_TRUE(test::waitUntil([&] { return log->contains("Step 4.5"); }));
  clock.advance(4999ms);
  EXPECT_FALSE(run.done());
  clock.advance(1ms);
  ASSERT_TRUE(test::waitUntil([&] { return run.done(); }));
  EXPECT_TRUE(run.value().isRight());
  EXPECT_EQ(engine->count("changeOptions"), 1);
  EXPECT_TRUE(engine->calls.contains("start " + tempFile()));
  EXPECT_TRUE(log->contains("WARNING ConnectionRepositoryImpl: rule-set localization skipped"));
}

TEST_F(ConnectionRepositoryFlow, StepFailuresEndTheConnect) {
  const struct {
    const char* what;
    std::function<void(ConnectionRepositoryFlow&)> arrange;
    ConnectionFailure failure;
    const char* logged;
  } cases[] = {
      {"setup refused", [](ConnectionRepositoryFlow& t) { t.engine->setupError = "no dir"; },
       ConnectionFailure::unexpected(QStringLiteral("no dir")),
       "ERROR ConnectionRepositoryImpl: Singbox setup failed"},
      {"options refused", [](ConnectionRepositoryFlow& t) { t.engine->changeOptionsError = "bad"; },
       ConnectionFailure::invalidConfigOption(QStringLiteral("bad")), nullptr},
      {"start refused", [](ConnectionRepositoryFlow& t) { t.engine->startError = "running"; },
       ConnectionFailure::unexpected(QStringLiteral("running")),
       "ERROR ConnectionRepositoryImpl: Failed to start singbox"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    engine = std::make_shared<FakeSingboxService>();
    repo_.reset();
    c.arrange(*this);
    EXPECT_EQ(connect(), Outcome(Left{c.failure}));
    if (c.logged) {
      EXPECT_TRUE(log->contains(c.logged));
    }
  }
  // A failed set-up is tried again by the next connect; refused options stay the snapshot.
  engine = std::make_shared<FakeSingboxService>();
  repo_.reset();
  engine->setupError = "no dir";
  EXPECT_TRUE(connect().isLeft());
  engine->setupError.reset();
  engine->changeOptionsError = "bad";
  EXPECT_TRUE(connect().isLeft());
  EXPECT_EQ(engine->count("setup"), 2);
  EXPECT_EQ(repo()->configOptionsSnapshot(), options);
}

TEST_F(ConnectionRepositoryFlow, ErrorsRaisedBecomeUnexpectedFailures) {
  engine->startThrows = true;
  const Outcome thrown = connect();
  ASSERT_TRUE(thrown.isLeft());
  ASSERT_TRUE(thrown.left().unexpected());
  EXPECT_EQ(thrown.left().unexpected()->error->toString(), "engine library missing");
  EXPECT_TRUE(
      log->contains("ERROR ConnectionRepositoryImpl: An error occurred in the connect method"));

  // The working directory is gone: "config.json" cannot be written, the engine is not started.
  engine = std::make_shared<FakeSingboxService>();
  repo_.reset();
  ASSERT_TRUE(QDir(dirs.workingDir).removeRecursively());
  const Outcome unwritten = connect();
  ASSERT_TRUE(unwritten.isLeft());
  EXPECT_TRUE(unwritten.left().unexpected());
  EXPECT_EQ(engine->count("start"), 0);
  EXPECT_TRUE(log->contains("ERROR ConnectionRepositoryImpl: Failed to write encrypted config"));
}

TEST_F(ConnectionRepositoryFlow, DisconnectDeletesTemporaryFilesOnlyAfterAStop) {
  carryRuleSets();
  ASSERT_TRUE(connect().isRight());
  ASSERT_TRUE(QFileInfo::exists(fullFile()));

  engine->stopError = "stuck";
  EXPECT_EQ(disconnect(), Outcome(Left{ConnectionFailure::unexpected(QStringLiteral("stuck"))}));
  EXPECT_TRUE(QFileInfo::exists(tempFile()));
  EXPECT_TRUE(QFileInfo::exists(fullFile()));

  engine->stopError.reset();
  EXPECT_TRUE(disconnect().isRight());
  EXPECT_FALSE(QFileInfo::exists(tempFile()));
  EXPECT_FALSE(QFileInfo::exists(fullFile()));
  EXPECT_TRUE(QFileInfo::exists(activeFile()));
  EXPECT_TRUE(
      log->contains("INFO ConnectionRepositoryImpl: Temporary config file deleted: " + fullFile()));

  // Nothing left to delete: the engine is stopped all the same.
  log->lines.clear();
  EXPECT_TRUE(disconnect().isRight());
  EXPECT_EQ(engine->count("stop"), 3);
  EXPECT_FALSE(log->contains("Temporary config file deleted"));

  // The privilege check follows the options the engine was started on, not the stored ones:
  // started with TUN, it stops without the privilege (with a warning).
  const QString marker = tunRunMarker(dirs.workingDir);
  EXPECT_FALSE(QFileInfo::exists(marker)) << "a connect without TUN leaves no marker";
  options.enableTun = true;
  ASSERT_TRUE(connect().isRight());
  EXPECT_TRUE(QFileInfo::exists(marker)) << "a run in TUN mode is marked until it stops";
  options.enableTun = false;
  platform->privileged = false;
  EXPECT_TRUE(disconnect().isRight());
  EXPECT_EQ(engine->count("stop"), 4);
  EXPECT_FALSE(QFileInfo::exists(marker));
  EXPECT_TRUE(
      log->contains("WARNING ConnectionRepositoryImpl: Missing privileges for tun mode, but "
                    "proceeding with disconnect"));
  EXPECT_TRUE(QFileInfo::exists(activeFile()));
}

TEST_F(ConnectionRepositoryFlow, OverlappingProceduresRunOneAfterTheOther) {
  engine->startGate.emplace();
  auto repository = repo();
  test::TaskProbe<Outcome> first(repository->connect(kConfig, options, false).run());
  test::TaskProbe<Outcome> second(repository->connect(kConfig, options, false).run());
  test::TaskProbe<Outcome> off(repository->disconnect().run());
  ASSERT_TRUE(test::waitUntil([&] { return engine->count("start") == 1; }));
  test::drainEvents();
  // The second connect has not begun while the first one waits for the engine.
  EXPECT_EQ(engine->count("start"), 1);
  EXPECT_EQ(engine->count("changeOptions"), 1);
  EXPECT_TRUE(QFileInfo::exists(tempFile()));

  engine->startGate->complete();
  ASSERT_TRUE(test::waitUntil([&] { return first.done() && second.done() && off.done(); }));
  EXPECT_TRUE(first.value().isRight());
  EXPECT_TRUE(second.value().isRight());
  EXPECT_TRUE(off.value().isRight());
  QStringList order;
  for (const QString& call : engine->calls) order << call.section(' ', 0, 0);
  EXPECT_EQ(order, QStringList({"setup", "changeOptions", "start", "started", "changeOptions",
                                "start", "started", "stop"}));
}

TEST_F(ConnectionRepositoryFlow, AnEarlySetUpRunsInTurnAndTheConnectBehindItSkipsIt) {
  engine->setupGate.emplace();
  auto repository = repo();
  test::TaskProbe<Outcome> early(repository->setup().run());
  test::TaskProbe<Outcome> connecting(repository->connect(kConfig, options, false).run());
  ASSERT_TRUE(test::waitUntil([&] { return engine->count("setup") == 1; }));
  test::drainEvents();
  EXPECT_EQ(engine->calls, QStringList({"setup debug=off"})) << "the connect waits its turn";

  engine->setupGate->complete();
  ASSERT_TRUE(test::waitUntil([&] { return early.done() && connecting.done(); }));
  EXPECT_TRUE(early.value().isRight());
  EXPECT_TRUE(connecting.value().isRight());
  EXPECT_EQ(engine->count("setup"), 1);
  EXPECT_EQ(engine->count("started"), 1);

  // Once set up, asking again does nothing.
  EXPECT_TRUE(await(repository->setup().run()).isRight());
  EXPECT_EQ(engine->count("setup"), 1);
}

TEST_F(ConnectionRepositoryFlow, ConnectLogHidesEveryWarpSecret) {
  const QStringList secrets = {"wg-one", "license-one", "account-one", "token-one",
                               "wg-two", "license-two", "account-two", "token-two"};
  options.warp.wireguardConfig = secrets[0];
  options.warp.licenseKey = secrets[1];
  options.warp.accountId = secrets[2];
  options.warp.accessToken = secrets[3];
  options.warp2.wireguardConfig = secrets[4];
  options.warp2.licenseKey = secrets[5];
  options.warp2.accountId = secrets[6];
  options.warp2.accessToken = secrets[7];
  ASSERT_TRUE(connect().isRight());
  EXPECT_TRUE(log->contains("INFO ConnectionRepositoryImpl: Config options received: {"));
  EXPECT_TRUE(log->contains("\nMemory Limit: true"));
  const QString all = log->lines.join('\n');
  for (const QString& secret : secrets) EXPECT_FALSE(all.contains(secret)) << secret.toStdString();
  // The engine itself gets the real values.
  EXPECT_TRUE(engine->calls[1].contains("account-two"));
}

TEST_F(ConnectionRepositoryFlow, StatusFollowsTheEngine) {
  const struct {
    SingboxStatus engine;
    ConnectionStatus connection;
  } cases[] = {
      {SingboxStatus::starting(), ConnectionStatus::connecting()},
      {SingboxStatus::started(), ConnectionStatus::connected()},
      {SingboxStatus::stopping(), ConnectionStatus::disconnecting()},
      {SingboxStatus::stopped(), ConnectionStatus::disconnected()},
      {SingboxStatus::stopped(SingboxAlert::emptyConfiguration, QStringLiteral("m")),
       ConnectionStatus::disconnected(ConnectionFailure::invalidConfig(QStringLiteral("m")))},
      {SingboxStatus::stopped(SingboxAlert::requestNotificationPermission),
       ConnectionStatus::disconnected(ConnectionFailure::missingNotificationPermission())},
      {SingboxStatus::stopped(SingboxAlert::requestVPNPermission, QStringLiteral("v")),
       ConnectionStatus::disconnected(
           ConnectionFailure::missingVpnPermission(QStringLiteral("v")))},
      {SingboxStatus::stopped(SingboxAlert::startCommandServer, QStringLiteral("a")),
       ConnectionStatus::disconnected(ConnectionFailure::unexpected(QStringLiteral("a")))},
      {SingboxStatus::stopped(SingboxAlert::createService, QStringLiteral("b")),
       ConnectionStatus::disconnected(ConnectionFailure::unexpected(QStringLiteral("b")))},
      {SingboxStatus::stopped(SingboxAlert::startService),
       ConnectionStatus::disconnected(ConnectionFailure::unexpected(std::nullopt, {}))},
  };
  QList<ConnectionStatus> seen;
  QStringList errors;
  auto sub = repo()->watchConnectionStatus().listen(
      [&](const ConnectionStatus& s) { seen << s; },
      [&](const AnyError& e, const StackTrace&) { errors << e.toString(); });
  for (const auto& c : cases) engine->status.add(c.engine);
  engine->status.addError(AnyError::of(std::runtime_error("unreadable status")));
  ASSERT_EQ(seen.size(), std::size(cases) + 1);  // the replayed seed first
  EXPECT_EQ(seen[0], ConnectionStatus::disconnected());
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(seen[i + 1], cases[i].connection) << cases[i].connection.toString().toStdString();
  EXPECT_EQ(errors, QStringList({"unreadable status"}));
}

// The provider wires the loaded directories, the engine service, the options and the rule-set
// service that extracts the application's own rule sets.
TEST(ConnectionRepositoryProvider, ConnectsThroughTheContainersServices) {
  QTemporaryDir root;
  const DirectoryLocations locations{root.filePath("data"), root.filePath("tmp")};
  auto engine = std::make_shared<FakeSingboxService>();
  engine->generated = Right<QString>{QStringLiteral(
      R"({"route":{"rule_set":[{"tag":"ads","type":"remote","url":"https://h.invalid/geosite-category-ads-all.srs"}]}})")};
  ProviderContainer container({appDirectoriesProvider.overrideWith([locations] {
                                 return std::make_shared<AppDirectories>(locations);
                               }),
                               singboxServiceProvider.overrideWithValue(engine)});
  const Directories dirs = await(container.future(appDirectoriesProvider));
  const auto repository = container.read(connectionRepositoryProvider);
  EXPECT_EQ(repository, container.read(connectionRepositoryProvider));
  ASSERT_TRUE(await(repository->connect(kConfig, SingboxConfigOption(), false).run()).isRight());
  const QString full = dirs.tempDir.filePath("temp_config_full.json");
  EXPECT_TRUE(engine->calls.contains("start " + full));
  EXPECT_TRUE(readFile(full).contains(
      dirs.workingDir.filePath("rule-sets/geosite-category-ads-all.srs").toUtf8()));
}

}  // namespace
}  // namespace velmorin
