#pragma once

// A container for the update tests: a fake clock, private folders in a temporary directory, the
// update host peer on a plain loopback listener, a test signing key and seams for the installer's
// end of the process and the connection.

#include "core/app_info/app_info_provider.h"
#include "core/directories/app_directories_provider.h"
#include "core/preferences/prefs_test_support.h"
#include "core/state/clock_provider.h"
#include "features/app_update/data/update_installer.h"
#include "features/app_update/notifier/update_downloader_notifier.h"
#include "features/app_update/notifier/update_install.h"
#include "features/connection/notifier/connection_control.h"
#include "servers/peer_host.h"
#include "servers/update_host_peer.h"
#include "support/fake_clock.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>

namespace velmorin::update_test {

using prefs_test::run;

/// The running build's information with a chosen build number.
class FixedAppInfo final : public AppInfo {
 public:
  explicit FixedAppInfo(QString buildNumber) : buildNumber_(std::move(buildNumber)) {}
  QCoro::Task<AppInfoEntity> build() override {
    AppInfoEntity info;
    info.name = QStringLiteral("VelmorinVPN");
    info.version = QStringLiteral("1.0.0");
    info.buildNumber = buildNumber_;
    co_return info;
  }

 private:
  QString buildNumber_;
};

class CountingConnection final : public ConnectionControl {
 public:
  QCoro::Task<std::optional<ConnectionFailure>> toggleConnection() override {
    co_return std::nullopt;
  }
  QCoro::Task<> disconnect() override {
    ++disconnects;
    co_return;
  }
  int disconnects = 0;
};

class UpdateFixture : public prefs_test::PrefsFixture {
 protected:
  void SetUp() override {
    PrefsFixture::SetUp();
    host.add(std::unique_ptr<peers::Peer>(peer));
    listener = host.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0, false);
    makeContainer();
  }

  /// A new container with the fixture's seams and `extra` overrides (after them, so they win).
  void makeContainer(std::vector<Override> extra = {}) {
    container.reset();
    const DirectoryLocations locations{dir.filePath(QStringLiteral("data")),
                                       dir.filePath(QStringLiteral("tmp"))};
    const QString prefs = dir.filePath(QStringLiteral("prefs"));
    auto exits = exitCodes;
    std::vector<Override> all{
        clockProvider.overrideWithValue(static_cast<Clock*>(&clock)),
        environmentProvider.overrideWithValue(Environment::prod),
        appInfoProvider.overrideWith(
            [] { return std::make_shared<FixedAppInfo>(QStringLiteral("45")); }),
        appDirectoriesProvider.overrideWith(
            [locations] { return std::make_shared<AppDirectories>(locations); }),
        sharedPreferencesProvider.overrideWith(
            [prefs](Ref) { return loadSharedPreferences(prefs); }),
        connectionControlProvider.overrideWithValue(
            std::static_pointer_cast<ConnectionControl>(connection)),
        updateInstallerProvider.overrideWithValue(makeUpdateInstaller(key.publicKey.toBase64())),
        updateProcessExitProvider.overrideWithValue(
            std::function<void(int)>([exits](int code) { exits->push_back(code); })),
    };
    for (auto& o : extra) all.push_back(std::move(o));
    container = std::make_unique<ProviderContainer>(std::move(all));
  }

  UpdateDownloaderNotifier& downloader() { return container->notifier(updateDownloaderProvider); }
  QDir downloads() { return run(container->future(appDirectoriesProvider)).tempDir; }
  QString url(const QString& name) const {
    return host.baseUrl(listener) + QStringLiteral("/updates/") + name;
  }

  /// A release of `code` whose installer is `name` on the host.
  RemoteVersionEntity release(qint64 code, const QString& name) const {
    RemoteVersionEntity v;
    v.latestVersionName = QStringLiteral("1.%1.0").arg(code);
    v.latestVersionCode = code;
    v.updateUrl = url(name);
    return v;
  }

  static QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  static void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  }

  /// The Range headers of the requests for `path`, in order ("" for none).
  QList<QByteArray> ranges(const QString& path) const {
    QList<QByteArray> list;
    for (const auto& r : host.requests())
      if (r.path == path) list << r.header("range");
    return list;
  }

  FakeClock clock;
  peers::PeerHost host{peers::TlsIdentity::load(peers::devCaDir(), QStringLiteral("server"))};
  peers::UpdateHostPeer* peer = new peers::UpdateHostPeer;
  QString listener;
  peers::UpdateSigningKey key = peers::UpdateSigningKey::generate();
  std::shared_ptr<CountingConnection> connection = std::make_shared<CountingConnection>();
  std::shared_ptr<std::vector<int>> exitCodes = std::make_shared<std::vector<int>>();
  std::unique_ptr<ProviderContainer> container;
};

}  // namespace velmorin::update_test
