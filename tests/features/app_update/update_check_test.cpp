#include "core/appwrite/appwrite_account.h"
#include "features/app_update/data/app_update_repository.h"
#include "features/app_update/notifier/app_update_notifier.h"
#include "support/local_backend.h"
#include "update_test_support.h"

namespace velmorin {
namespace {

using namespace update_test;
using Kind = AppUpdateState::Kind;

class ScriptedRepository final : public AppUpdateRepository {
 public:
  explicit ScriptedRepository(Result<AppUpdateFailure, RemoteVersionEntity> answer)
      : answer_(std::move(answer)) {}
  ResultTask<AppUpdateFailure, RemoteVersionEntity> getLatestVersion() override {
    auto answer = answer_;
    return ResultTask<AppUpdateFailure, RemoteVersionEntity>(
        [answer]() -> QCoro::Task<Result<AppUpdateFailure, RemoteVersionEntity>> {
          co_return answer;
        });
  }

 private:
  Result<AppUpdateFailure, RemoteVersionEntity> answer_;
};

class UpdateCheck : public UpdateFixture {
 protected:
  AppUpdateState check(Result<AppUpdateFailure, RemoteVersionEntity> answer,
                       const QString& build = "45") {
    auto repository = std::make_shared<ScriptedRepository>(std::move(answer));
    makeContainer(
        {appUpdateRepositoryProvider.overrideWithValue(
             std::static_pointer_cast<AppUpdateRepository>(repository)),
         appInfoProvider.overrideWith([build] { return std::make_shared<FixedAppInfo>(build); })});
    return run(container->notifier(appUpdateNotifierProvider).check());
  }
  static RemoteVersionEntity version(qint64 latest, qint64 minimum = 0, bool force = false,
                                     QString name = "2.0.0") {
    RemoteVersionEntity v;
    v.latestVersionName = std::move(name);
    v.latestVersionCode = latest;
    v.minSupportedVersionCode = minimum;
    v.forceUpdate = force;
    v.updateUrl = "https://velmorin.test/u.AppImage";
    return v;
  }
};

TEST_F(UpdateCheck, ComparesTheRunningBuildWithTheDocument) {
  auto prefs = run(PreferenceStore::load(dir.filePath("prefs")));
  ASSERT_TRUE(run(prefs->setString("ignored_release_version_name", "skipped")));

  const struct {
    const char* name;
    RemoteVersionEntity document;
    AppUpdateState expected;
  } cases[] = {
      {"same build", version(45), AppUpdateState::of(Kind::notAvailable)},
      {"older document", version(44), AppUpdateState::of(Kind::notAvailable)},
      {"newer", version(46), AppUpdateState::available(version(46))},
      {"newer, forced by the document", version(46, 0, true),
       AppUpdateState::available(version(46, 0, true))},
      {"below the minimum", version(60, 50), AppUpdateState::available(version(60, 50, true))},
      {"newer but ignored", version(46, 0, false, "skipped"),
       AppUpdateState::ignored(version(46, 0, false, "skipped"))},
      {"ignored name but below the minimum", version(60, 50, false, "skipped"),
       AppUpdateState::available(version(60, 50, true, "skipped"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check(Right{c.document}), c.expected);
    EXPECT_EQ(container->read(appUpdateNotifierProvider), c.expected);
  }
}

TEST_F(UpdateCheck, UpToDateRemovesLeftoverInstallers) {
  makeContainer();
  const QDir tmp = downloads();
  write(tmp.filePath("velmorinvpn-update-44.exe"), "old");
  write(tmp.filePath("velmorinvpn-update-45.AppImage.part"), "partial");
  write(tmp.filePath("temp_config.json"), "{}");
  EXPECT_EQ(check(Right{version(45)}).kind, Kind::notAvailable);
  EXPECT_EQ(tmp.entryList(QDir::Files), QStringList{"temp_config.json"});
}

TEST_F(UpdateCheck, FailuresBecomeTheErrorState) {
  const AppUpdateFailure failure =
      AppUpdateFailure::unexpected(AnyError::of(QStringLiteral("offline")));
  EXPECT_EQ(check(Left{failure}), AppUpdateState::failed(failure));
  EXPECT_EQ(
      messages("AppUpdateNotifier", LogSeverity::Warning).count("failed to get latest version"), 1);

  for (const char* build : {"", "4x", " 45", "+45"}) {
    SCOPED_TRACE(build);
    const AppUpdateState state = check(Right{version(46)}, build);
    ASSERT_EQ(state.kind, Kind::error);
    EXPECT_TRUE(state.error->unexpected()->error->toString().contains("is not a decimal integer"));
  }
}

// The repository against the backend peer: the document of this platform, read over REST.
TEST_F(UpdateCheck, ReadsThePlatformsDocumentFromTheBackend) {
  test::LocalBackend local;
  local.backend.putDocument("app_versions",
                            {{"$id", "linux"},
                             {"latestVersionName", "1.1.0"},
                             {"latestVersionCode", 46},
                             {"updateUrl", "https://velmorin.test/VelmorinVPN-1.1.0.AppImage"},
                             {"releaseNotes", QJsonValue()},
                             {"publishedAt", "2026-12-01T10:00:00.000+00:00"}});
  local.backend.putDocument("app_versions", {{"$id", "windows"},
                                             {"latestVersionName", "9.0.0"},
                                             {"latestVersionCode", 99},
                                             {"updateUrl", "https://velmorin.test/w.exe"}});
  const auto databases = std::make_shared<AppwriteDatabases>(AppwriteClient(local.config()));
  makeContainer({appwriteDatabasesProvider.overrideWithValue(databases)});
  const AppUpdateState state = run(container->notifier(appUpdateNotifierProvider).check());
  ASSERT_EQ(state.kind, Kind::available) << state.toString().toStdString();
  EXPECT_EQ(state.versionInfo->latestVersionName, "1.1.0");
  EXPECT_EQ(state.versionInfo->releaseNotes, std::nullopt);
  EXPECT_EQ(messages("AppwriteAppUpdateRepository", LogSeverity::Debug).value(0),
            "Fetching app version for platform: linux");

  // Offline: the unconfigured client fails locally; so does a platform without a document.
  makeContainer(
      {appwriteDatabasesProvider.overrideWithValue(std::make_shared<AppwriteDatabases>())});
  EXPECT_EQ(run(container->notifier(appUpdateNotifierProvider).check()).kind, Kind::error);
  local.backend.removeDocument("app_versions", "linux");
  makeContainer({appwriteDatabasesProvider.overrideWithValue(databases)});
  EXPECT_EQ(run(container->notifier(appUpdateNotifierProvider).check()).kind, Kind::error);
}

}  // namespace
}  // namespace velmorin
