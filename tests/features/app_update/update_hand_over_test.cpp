// The installer starts the new version ("/START", "--start") while this client still waits for it:
// that start must find no running client to hand its link to, or it would end at once and leave
// none running. After a failed install this client takes links again.
#include "features/shortcut/data/deep_link_service.h"
#include "features/shortcut/data/link_channel.h"
#include "update_test_support.h"

#include <QLocalSocket>

namespace velmorin {
namespace {

using namespace update_test;

/// This system's installer, and what a start of the client during its run found.
class HandOverProbingInstaller final : public UpdateInstaller {
 public:
  HandOverProbingInstaller(std::shared_ptr<UpdateInstaller> inner, QString channel)
      : inner_(std::move(inner)), channel_(std::move(channel)) {}
  QCoro::Task<> verify(QString path, QByteArray signature, qint64 versionCode) override {
    return inner_->verify(std::move(path), std::move(signature), versionCode);
  }
  QCoro::Task<InstallerRun> run(QString path) override {
    // The start blocks this thread: a client that still listens accepts the connection but
    // cannot answer ("refused"); one that stopped listening is not there ("noClient").
    startsDuringRun.push_back(handOverLink(channel_, QString(), 200, 200));
    return inner_->run(std::move(path));
  }
  std::vector<HandOver> startsDuringRun;

 private:
  std::shared_ptr<UpdateInstaller> inner_;
  QString channel_;
};

bool listensOn(const QString& channel) {
  QLocalSocket probe;
  probe.connectToServer(channel);
  return probe.waitForConnected(1000);
}

class UpdateHandOver : public UpdateFixture {};

TEST_F(UpdateHandOver, TheStartedNewVersionFindsNoRunningClientAndAFailedInstallListensAgain) {
  const QString name = dir.filePath(QStringLiteral("links"));
  LinkChannel channel(name);
  ASSERT_TRUE(channel.listen());
  const auto installer = std::make_shared<HandOverProbingInstaller>(
      makeUpdateInstaller(key.publicKey.toBase64()), name);
  makeContainer(
      {urlSchemePlatformProvider.overrideWithValue(std::static_pointer_cast<UrlSchemePlatform>(
           std::make_shared<CommandLineUrlScheme>(QStringList(), &channel))),
       updateInstallerProvider.overrideWithValue(
           std::static_pointer_cast<UpdateInstaller>(installer))});

  for (const int exitCode : {3, 0}) {
    SCOPED_TRACE(exitCode);
    const qint64 code = 46 + exitCode;  // a release of its own for each installer
    const QString asset = QStringLiteral("VelmorinVPN-1.%1.0-x86_64.AppImage").arg(code);
    peer->putSignedFile(asset, "#!/bin/sh\nexit " + QByteArray::number(exitCode) + "\n", key, code);
    const RemoteVersionEntity version = release(code, asset);
    const std::optional<QString> path = run(downloader().ensureDownloaded(version));
    ASSERT_TRUE(path);
    bool failed = false;
    try {
      run(installDownloadedUpdate(*container, version, *path));
    } catch (const std::exception&) {
      failed = true;
    }
    EXPECT_EQ(failed, exitCode != 0);
    ASSERT_FALSE(installer->startsDuringRun.empty());
    EXPECT_EQ(installer->startsDuringRun.back(), HandOver::noClient);
    EXPECT_EQ(listensOn(name), exitCode != 0) << "links again after a failed install only";
  }
  EXPECT_EQ(*exitCodes, std::vector<int>{0});
}

}  // namespace
}  // namespace velmorin
