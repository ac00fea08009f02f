/*
 * Checks the Linux per-app proxy repository against a made-up desktop: process entries, an icon
 * theme and PNG files written to disk. Listing programs teaches the repository their paths, and a
 * later icon request resolves the known paths in one shared extraction run whose result is cached.
 * A new list or a newly registered executable drops that cache, which the tests observe by
 * counting a debug log line per run. The remaining tests destroy the repository, or the container
 * that owns it, while requests are still pending.
 */
#include "desktop_fixture.h"

#include "core/preferences/prefs_test_support.h"
#include "features/per_app_proxy/data/per_app_proxy_repository_linux.h"
#include "features/per_app_proxy/data/per_app_proxy_repository_provider.h"
#include "features/per_app_proxy/notifier/per_app_proxy_providers.h"

namespace velmorin {
namespace {

using per_app_test::DesktopFixture;
using prefs_test::run;

class PerAppRepository : public prefs_test::PrefsFixture {
 protected:
  void SetUp() override {
    PrefsFixture::SetUp();
    desktop.process("100", "/usr/bin/Browser");
    desktop.process("101", "/usr/sbin/daemon");
    desktop.write("share/icons/Fixture/index.theme",
                  "[Icon Theme]\nDirectories=48/apps\n[48/apps]\nSize=48\n");
    // Each icon has its own colour, so one pixel of a returned image tells which file it came
    // from.
    desktop.png("share/icons/Fixture/48/apps/Browser.png", 48, Qt::green);
    // There is a picture for this name but no process, so the icon can only be found once the path
    // is registered.
    desktop.png("share/icons/Fixture/48/apps/picked.png", 48, Qt::blue);
    repository = std::make_shared<PerAppProxyRepositoryLinuxImpl>(desktop.sources());
  }

  // Counts runs through the log, so the wording and severity of that debug message are part of
  // what these tests rely on.
  int extractionRuns() const {
    return int(messages("PerAppProxyRepositoryLinuxImpl", LogSeverity::Debug)
                   .filter("extracting the icons of")
                   .size());
  }
  Result<QString, QList<InstalledPackageInfo>> list() {
    return run(repository->getInstalledPackages().run());
  }
  Result<QString, QByteArray> icon(const QString& name) {
    return run(repository->getPackageIcon(name).run());
  }

  DesktopFixture desktop;
  std::shared_ptr<PerAppProxyRepositoryLinuxImpl> repository;
};

// The file name serves as both id and label, and the program under /usr/sbin is the one flagged as
// a system program.
TEST_F(PerAppRepository, ListsTheRunningProgramsInProcessOrder) {
  const auto packages = list();
  ASSERT_TRUE(packages.isRight()) << packages.left().toStdString();
  EXPECT_EQ(packages.right(), (QList<InstalledPackageInfo>{{"Browser", "Browser", false},
                                                           {"daemon", "daemon", true}}));
}

TEST_F(PerAppRepository, ConcurrentIconRequestsShareOneRunUntilTheNextList) {
  ASSERT_TRUE(list().isRight());
  // Both requests start before the run ends: one run serves them.
  auto first = repository->getPackageIcon("browser").run();
  // The spelling differs from the first request and from the process's "Browser", so this also
  // shows that names match without regard to case.
  auto second = repository->getPackageIcon("BROWSER").run();
  const auto a = run(std::move(first));
  const auto b = run(std::move(second));
  ASSERT_TRUE(a.isRight());
  ASSERT_TRUE(b.isRight()) << b.left().toStdString();
  EXPECT_EQ(a.right(), b.right());
  EXPECT_EQ(QImage::fromData(a.right()).pixelColor(1, 1), QColor(Qt::green));
  // The theme has no picture for this program. The miss is answered from the finished run, which
  // is why the count below stays at 1.
  const auto missing = icon("daemon");
  ASSERT_TRUE(missing.isLeft());
  EXPECT_EQ(missing.left(), "no icon for [daemon]");
  EXPECT_EQ(extractionRuns(), 1);

  // A new list drops the cache: the next request finds the icons again.
  ASSERT_TRUE(list().isRight());
  EXPECT_TRUE(icon("Browser").isRight());
  EXPECT_EQ(extractionRuns(), 2);
}

TEST_F(PerAppRepository, ARegisteredExecutableGetsItsIconAlthoughItDoesNotRun) {
  ASSERT_TRUE(list().isRight());
  // This miss already costs one run. Registering the path then discards that result, so the next
  // request makes the second run counted below.
  EXPECT_TRUE(icon("picked").isLeft());
  repository->registerExecutable("/opt/tools/picked");
  const auto found = icon("picked");
  ASSERT_TRUE(found.isRight());
  EXPECT_EQ(QImage::fromData(found.right()).pixelColor(1, 1), QColor(Qt::blue));
  EXPECT_EQ(extractionRuns(), 2);
}

TEST_F(PerAppRepository, WithoutKnownPathsNothingRunsAndEveryIconIsMissing) {
  // No list() came before and nothing was registered, so there is no path to extract from and the
  // request ends without a run.
  const auto missing = icon("Browser");
  ASSERT_TRUE(missing.isLeft());
  EXPECT_EQ(missing.left(), "no icon for [Browser]");
  EXPECT_EQ(extractionRuns(), 0);
}

TEST_F(PerAppRepository, GoingAwayEndsTheRequestsThatWaitForItsWorker) {
  ASSERT_TRUE(list().isRight());
  // Both tasks are started but not awaited, so they are still pending when the repository is
  // released below.
  auto icon = repository->getPackageIcon("browser").run();
  auto packages = repository->getInstalledPackages().run();
  const std::weak_ptr<PerAppProxyRepositoryLinuxImpl> gone = repository;
  repository.reset();
  EXPECT_TRUE(gone.expired());  // no waiting request holds it
  // The waiting tasks must still finish, with the same failures a caller gets from an ordinary
  // miss or an unreadable process list.
  const auto noIcon = run(std::move(icon));
  ASSERT_TRUE(noIcon.isLeft());
  EXPECT_EQ(noIcon.left(), "no icon for [browser]");
  const auto noList = run(std::move(packages));
  ASSERT_TRUE(noList.isLeft());
  EXPECT_EQ(noList.left(), "error reading process list");
}

TEST_F(PerAppRepository, AnIconLoadDoesNotKeepTheContainersRepository) {
  // Only a weak pointer leaves the factory, so the test itself does not prolong the life of the
  // repository.
  std::weak_ptr<PerAppProxyRepositoryLinuxImpl> made;
  auto container = std::make_unique<ProviderContainer>(
      std::vector<Override>{perAppProxyRepositoryProvider.overrideWith(
          [&made, sources = desktop.sources()](Ref) -> std::shared_ptr<PerAppProxyRepository> {
            auto repository = std::make_shared<PerAppProxyRepositoryLinuxImpl>(sources);
            repository->registerExecutable("/usr/bin/Browser");
            made = repository;
            return repository;
          })});
  // Kept in a variable and never awaited: the load is in progress when the container goes.
  auto loading = container->future(packageIconProvider(QStringLiteral("browser")));
  ASSERT_FALSE(made.expired());
  container.reset();  // while its worker extracts the icons
  EXPECT_TRUE(made.expired());
}

TEST_F(PerAppRepository, AnUnreadableProcessRootFailsTheList) {
  auto sources = desktop.sources();
  // Only the process root is changed, to a folder that was never created; the other sources stay
  // valid.
  sources.procRoot = desktop.path("missing");
  repository = std::make_shared<PerAppProxyRepositoryLinuxImpl>(sources);
  const auto packages = list();
  ASSERT_TRUE(packages.isLeft());
  EXPECT_EQ(packages.left(), "error reading process list");
  EXPECT_NE(
      find("PerAppProxyRepositoryLinuxImpl", LogSeverity::Warning, "error reading process list: "),
      nullptr);
}

}  // namespace
}  // namespace velmorin
