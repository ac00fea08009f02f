// The traffic figures: the repository's mapping and the holder's zeros.
#include "features/stats/notifier/stats_notifier.h"
#include "features/stats/data/stats_repository.h"

#include "../proxy/proxy_test_support.h"

#include <gtest/gtest.h>

namespace velmorin {
namespace {

using test::settle;

/// A statistics repository the test feeds.
class FakeStatsRepository final : public StatsRepository {
 public:
  StreamController<StatsResult> stats = StreamController<StatsResult>::unbuffered();
  Stream<StatsResult> watchStats() override { return stats.stream(); }
};

TEST(ProxiesStats, TheRepositoryKeepsTheFourFiguresAndTurnsErrorsIntoFailures) {
  auto service = std::make_shared<test::RecordingEngineService>();
  StatsRepositoryImpl repository(service);
  QList<StatsResult> results;
  auto sub = repository.watchStats().listen([&](const StatsResult& r) { results << r; });
  service->stats.add(SingboxStats(3, 4, 1024, 2048, 10, 20));
  service->stats.addError(AnyError::of(QStringLiteral("gone")));
  ASSERT_EQ(results.size(), 2);
  EXPECT_EQ(results[0], StatsResult::success(StatsEntity{1024, 2048, 10, 20}));
  EXPECT_EQ(results[1],
            StatsResult::failure(StatsFailure::unexpected(AnyError::of(QStringLiteral("gone")))));
  EXPECT_EQ(results[0].right().toString(),
            "StatsEntity(uplink: 1024, downlink: 2048, uplinkTotal: 10, downlinkTotal: 20)");
}

TEST(ProxiesStats, ZerosWhileStoppedAndBetweenErrors) {
  auto repository = std::make_shared<FakeStatsRepository>();
  test::ProxyFixture f(false, {statsRepositoryProvider.overrideWithValue(repository)});
  auto states = std::make_shared<QStringList>();
  auto sub = f.container->listen(
      statsNotifierProvider,
      [states](const AsyncValue<StatsEntity>& v) {
        *states << (v.isLoading() ? QStringLiteral("loading") : v.requireValue().toString());
      },
      true);
  settle();
  const QString zero = StatsEntity::empty().toString();
  EXPECT_EQ(states->filter(QStringLiteral("StatsEntity")), QStringList{zero})
      << "the zero record once";
  EXPECT_FALSE(repository->stats.hasListener());
  EXPECT_EQ(StatsEntity{}, StatsEntity::empty());

  f.setRunning(true);
  ASSERT_TRUE(repository->stats.hasListener());
  repository->stats.add(StatsResult::success(StatsEntity{1024, 2048, 10, 20}));
  repository->stats.add(
      StatsResult::failure(StatsFailure::unexpected(AnyError::of(QStringLiteral("x")))));
  repository->stats.add(StatsResult::success(StatsEntity{1, 2, 11, 22}));
  EXPECT_EQ(states->mid(states->indexOf(zero) + 1),
            (QStringList{"loading", StatsEntity{1024, 2048, 10, 20}.toString(), zero,
                         StatsEntity{1, 2, 11, 22}.toString()}));

  f.setRunning(false);
  EXPECT_EQ(states->last(), zero);
  EXPECT_FALSE(repository->stats.hasListener()) << "the engine subscription ended with the build";
}

}  // namespace
}  // namespace velmorin
