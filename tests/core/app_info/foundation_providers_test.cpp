#include "core/app_info/app_info_provider.h"
#include "core/directories/app_directories_provider.h"
#include "core/storage/secure_storage_provider.h"

#include "build_settings.h"
#include "support/wait.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

TEST(FoundationProviders, EnvironmentMustBeOverridden) {
  ProviderContainer bare;
  try {
    bare.read(environmentProvider);
    FAIL() << "read without override";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "override environmentProvider");
  }
  // (QCoro::waitFor never returns when the task throws: await in a coroutine instead.)
  QString failure;
  auto awaitAppInfo = [&]() -> QCoro::Task<> {
    try {
      co_await bare.future(appInfoProvider);
      failure = QStringLiteral("no failure");
    } catch (const std::exception& e) {
      failure = QString::fromUtf8(e.what());
    }
  };
  auto waiting = awaitAppInfo();
  ASSERT_TRUE(test::waitUntil([&] { return !failure.isEmpty(); }));
  EXPECT_EQ(failure, QStringLiteral("override environmentProvider"));
}

TEST(FoundationProviders, AppInfoAndDirectoriesLoadInTheContainer) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const DirectoryLocations locations{root.filePath(QStringLiteral("data")),
                                     root.filePath(QStringLiteral("tmp"))};
  ProviderContainer container({environmentProvider.overrideWithValue(Environment::prod),
                               appDirectoriesProvider.overrideWith([locations] {
                                 return std::make_shared<AppDirectories>(locations);
                               })});

  const AppInfoEntity info = QCoro::waitFor(container.future(appInfoProvider));
  EXPECT_EQ(info, loadAppInfo(Environment::prod));
#ifdef Q_OS_WIN
  const QString system = QStringLiteral("windows");
#else
  const QString system = QStringLiteral("linux");
#endif
  EXPECT_EQ(info.userAgent(), QStringLiteral("VelmorinVPN/") + settings::kAppVersion +
                                  QStringLiteral(" (") + system +
                                  QStringLiteral(") like ClashMeta v2ray sing-box"));

  const Directories dirs = QCoro::waitFor(container.future(appDirectoriesProvider));
  EXPECT_EQ(dirs.workingDir.absolutePath(), locations.appData);
  EXPECT_TRUE(dirs.workingDir.exists());
  EXPECT_TRUE(dirs.tempDir.exists());
}

TEST(FoundationProviders, OneSecureStoreHandleForTheRun) {
  ProviderContainer container;
  const auto store = container.read(secureStorageProvider);
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(container.read(secureStorageProvider), store);
  EXPECT_EQ(store->filePath(), SecureStorage::standardFile());
}

}  // namespace
}  // namespace velmorin
