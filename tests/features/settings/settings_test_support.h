#pragma once

#include "build_settings.h"
#include "core/appwrite/appwrite_client.h"
#include "core/preferences/prefs_test_support.h"
#include "core/state/clock_provider.h"
#include "core/storage/secure_storage.h"
#include "core/storage/secure_storage_provider.h"
#include "features/desktop/desktop_test_support.h"
#include "features/settings/data/client_data_wipe.h"
#include "features/settings/notifier/settings_maintenance.h"
#include "support/fake_clock.h"

#include <QDir>
#include <QFile>

#include <memory>
#include <vector>

namespace velmorin::settings_test {

using desktop_test::FakeConnectionControl;
using prefs_test::run;

/// Writes `bytes` to `path`, creating its folders.
inline void put(const QString& path, const QByteArray& bytes = "x") {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

/// A throw-away home: the client's folders under it, its preference and secure stores in the
/// support folder, a fake connection and clock, and a relaunch that only counts.
class SettingsFixture : public prefs_test::PrefsFixture {
 protected:
  void SetUp() override {
    PrefsFixture::SetUp();
    home = dir.path();
    locations = {.supportDir = home + QStringLiteral("/data/VelmorinVPN"),
                 .cookieJarRoots = {home + QStringLiteral("/Documents/cookies")},
                 .authDir = home + QStringLiteral("/data/VelmorinVPN/auth"),
                 .tempDir = home + QStringLiteral("/run/velmorinvpn"),
                 .systemTempDir = home + QStringLiteral("/tmp")};
    QDir().mkpath(locations.supportDir);
  }
  void TearDown() override {
    container.reset();
    PrefsFixture::TearDown();
  }

  /// Makes the container; `extra` overrides come last.
  void start(std::vector<Override> extra = {}) {
    const QString support = locations.supportDir;
    auto secure = std::make_shared<SecureStorage>(
        support + QStringLiteral("/secure/secure_storage.bin"),
        DataProtector(home + QStringLiteral("/config/key"), settings::kDpapiEntropy));
    std::vector<Override> overrides{
        sharedPreferencesProvider.overrideWith(
            [support](Ref) { return loadSharedPreferences(support); }),
        secureStorageProvider.overrideWithValue(secure),
        clientDataLocationsProvider.overrideWithValue(locations),
        connectionControlProvider.overrideWithValue(connection),
        clockProvider.overrideWithValue(&clock),
        restartAppProvider.overrideWithValue(std::function<void()>([this] { ++relaunches; })),
        // No backend: a connect would outlive the test on the network, and with it this clock.
        appwriteClientProvider.overrideWithValue(AppwriteClient::unconfigured())};
    for (auto& o : extra) overrides.push_back(std::move(o));
    container = std::make_unique<ProviderContainer>(std::move(overrides));
    store = run(container->future(sharedPreferencesProvider));
  }

  QString home;
  ClientDataLocations locations;
  FakeClock clock;
  std::shared_ptr<FakeConnectionControl> connection = std::make_shared<FakeConnectionControl>();
  int relaunches = 0;
  std::unique_ptr<ProviderContainer> container;
  std::shared_ptr<PreferenceStore> store;
};

}  // namespace velmorin::settings_test
