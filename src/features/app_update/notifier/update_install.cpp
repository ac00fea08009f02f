#include "features/app_update/notifier/update_install.h"

#include "build_settings.h"
#include "core/async/timeout.h"
#include "core/logger/logger.h"
#include "core/state/clock_provider.h"
#include "features/app_update/data/update_installer.h"
#include "features/app_update/notifier/update_downloader_notifier.h"
#include "features/connection/notifier/connection_control.h"
#include "features/shortcut/data/deep_link_service.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace velmorin {
namespace {

constexpr Millis kDisconnectLimit{2000};

}  // namespace

QCoro::Task<> installDownloadedUpdate(ProviderContainer& container, RemoteVersionEntity version,
                                      QString installer) {
  const Logger& log = Logger::named(QStringLiteral("NewVersionDialog"));
  const auto installerRunner = container.read(updateInstallerProvider);
  try {
    const InstallerSignature signature =
        co_await container.notifier(updateDownloaderProvider).fetchSignature(version);
    // A release no newer than this build is refused, however well signed: no rollback.
    const qint64 ownBuild = QString::fromUtf8(settings::kBuildNumber).toLongLong();
    if (signature.versionCode <= ownBuild)
      throw InstallerVerificationError(
          QStringLiteral("the release's version code %1 is not newer than this build (%2)")
              .arg(signature.versionCode)
              .arg(ownBuild)
              .toStdString());
    // The signed release must be the one offered: another (older, if newer than this build)
    // signed installer is not the update the user chose.
    if (signature.versionCode != version.latestVersionCode)
      throw InstallerVerificationError(
          QStringLiteral("the signed version code %1 is not the offered release's (%2)")
              .arg(signature.versionCode)
              .arg(version.latestVersionCode)
              .toStdString());
    std::exception_ptr mismatch;
    try {
      co_await installerRunner->verify(installer, signature.signature, signature.versionCode);
    } catch (const InstallerVerificationError&) {
      mismatch = std::current_exception();
    }
    if (mismatch) {
      // A download resumed over a file that changed on the server is a mix of two files: one
      // fresh download before the failure is reported.
      log.warning(
          QStringLiteral("the installer's signature is not valid; downloading it once more"));
      QFile::remove(installer);
      const std::optional<QString> fresh =
          co_await container.notifier(updateDownloaderProvider).ensureDownloaded(version);
      if (!fresh) std::rethrow_exception(mismatch);
      installer = *fresh;
      co_await installerRunner->verify(installer, signature.signature, signature.versionCode);
    }
  } catch (...) {
    QFile::remove(installer);
    throw;
  }
  try {
    const auto connection = container.read(connectionControlProvider);
    co_await withTimeout(connection->disconnect(), kDisconnectLimit,
                         *container.read(clockProvider));
  } catch (...) {
    log.warning(QStringLiteral("error disconnecting before the update"), AnyError::current());
  }
  // The installer starts the new version while this client still waits for it: that start must
  // find no running client to hand over to, or it would end at once and leave none running.
  const auto links = container.read(urlSchemePlatformProvider);
  links->stopTakingLinks();
  InstallerRun run;
  try {
    run = co_await installerRunner->run(installer);
  } catch (...) {
    links->takeLinksAgain();
    throw;
  }
  if (run.exitCode != 0) {
    links->takeLinksAgain();
    throw std::runtime_error(QStringLiteral("Installer failed with exit code: %1\n%2")
                                 .arg(run.exitCode)
                                 .arg(QString::fromLocal8Bit(run.errorOutput))
                                 .toStdString());
  }
  log.info(QStringLiteral("Installation complete. Exiting current process..."));
  QFile::remove(installer);
  container.read(updateProcessExitProvider)(0);
}

}  // namespace velmorin
