// The exit-IP lookup while the stand-in engine runs: the requests go through its mixed port.
#include "features/proxy/data/ip_info_lookup.h"

#include "features/connection/connection_test_support.h"
#include "features/connection/data/connection_repository.h"
#include "features/rule_sets/data/bundled_rule_sets_service.h"
#include "ip_info_test_support.h"
#include "singbox/service/singbox_native_library.h"
#include "singbox/service/singbox_service.h"
#include "support/engine_library.h"
#include "support/free_port.h"
#include "support/wait.h"

#include <QTcpServer>

namespace velmorin::ip_info_test {
namespace {

using test::await;

class IpInfoEngine : public ::testing::Test, public test::ConnectionHome {
 protected:
  void SetUp() override {
    // The path is static state: it is set before the service is created and cleared in TearDown so
    // that it does not reach later tests.
    SingboxBindings::setLibraryPath(testing::standInEnginePath());
    engine = SingboxService::create();
    await(engine->init());
    ruleSets = std::make_shared<BundledRuleSetsService>(dirs.workingDir.filePath("rule-sets"));
    await(ruleSets->extract());
    // Ports are picked at run time so the engine does not collide with something already listening
    // on a fixed one.
    options.mixedPort = testing::freePort();
    options.localDnsPort = testing::freePort();
    repository = std::make_shared<ConnectionRepositoryImpl>(
        dirs, engine, std::make_shared<test::FakePlatform>(true),
        [this] { return test::ready(ruleSets); });
    statusSub = repository->watchConnectionStatus().listen(
        [this](const ConnectionStatus& s) { status = s; });
  }
  void TearDown() override {
    // Statistics stop first, then the connection is closed while its status is still watched. The
    // repository is released before the engine it was given.
    statsSub = {};
    (void)await(repository->disconnect().run());
    statusSub = {};
    repository.reset();
    engine.reset();
    SingboxBindings::setLibraryPath({});
  }

  SingboxConfigOption options;
  std::shared_ptr<SingboxService> engine;
  std::shared_ptr<BundledRuleSetsService> ruleSets;
  std::shared_ptr<ConnectionRepositoryImpl> repository;
  StreamSubscription statusSub, statsSub;
  std::optional<ConnectionStatus> status;
  std::optional<SingboxStats> stats;
};

TEST_F(IpInfoEngine, WhileConnectedTheLookupGoesThroughTheMixedPort) {
  const QString config = QStringLiteral(
      R"({"outbounds":[{"type":"vless","tag":"de","server":"127.0.0.1","server_port":9}],"route":{"final":"de"}})");
  ASSERT_TRUE(await(repository->connect(config, options, false).run()).isRight());
  // A successful connect call is not enough: the connected state arrives separately through the
  // status stream.
  ASSERT_TRUE(test::waitUntil([&] { return status == ConnectionStatus::connected(); }));
  statsSub = engine->watchStats().listen([this](const SingboxStats& s) { stats = s; });
  // The first sample has to be there before it is read as the baseline on the next line.
  ASSERT_TRUE(test::waitUntil([&] { return stats.has_value(); }));
  const qint64 downBefore = stats->downlinkTotal();

  GeoServers geo;
  auto client = std::make_shared<AppHttpClient>(QStringLiteral("VelmorinVPN/test"));
  FixedMixedPort port(static_cast<int>(options.mixedPort));
  // From here the client sends its requests through the engine's mixed port, while the service
  // table points at the test's own servers.
  client->followMixedPort(port);
  IpInfoLookup lookup(client, ipServiceTable(geo.hosts()));
  const auto result = await(lookup.getCurrentIpInfo({}).run());
  ASSERT_TRUE(result.isRight()) << result.left().toString().toStdString();
  EXPECT_EQ(result.right().ip, "203.0.113.1");

  // The engine counted the answer, which is larger than anything else it carried meanwhile.
  EXPECT_TRUE(test::waitUntil([&] {
    // Totals run on from before the lookup, so the difference is compared. It may exceed the body
    // size, as headers are carried too, and later samples replace the value while this waits.
    return stats->downlinkTotal() - downBefore >= kGoodAnswers[0].size();
  })) << stats->toString().toStdString();
  // The request itself must have been counted in the other direction as well.
  EXPECT_GE(stats->uplinkTotal(), 1);
}

}  // namespace
}  // namespace velmorin::ip_info_test
