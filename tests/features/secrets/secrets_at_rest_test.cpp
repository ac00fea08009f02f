// One connect and disconnect of the client on its real providers and the stand-in engine, with a
// marker in every secret, in a throw-away home; then every file the run left behind is read: no
// marker may stand in it in clear, and private files and folders must be the user's alone.
#include "core/appwrite/appwrite_account.h"
#include "core/appwrite/secure_auth_storage.h"
#include "core/directories/app_directories_provider.h"
#include "core/directories/private_files.h"
#include "core/logger/log_printers.h"
#include "core/logger/log_root.h"
#include "core/logger/logger_controller.h"
#include "core/platform/data_protector.h"
#include "core/preferences/shared_preferences.h"
#include "core/storage/secure_storage.h"
#include "core/storage/secure_storage_provider.h"
#include "features/config_option/data/config_options.h"
#include "features/connection/data/connection_repository.h"
#include "features/connection/data/connection_repository_provider.h"
#include "singbox/service/singbox_native_library.h"
#include "singbox/service/singbox_service.h"
#include "singbox/service/singbox_service_provider.h"
#include "support/await_task.h"
#include "support/engine_library.h"
#include "support/free_port.h"
#include "support/local_backend.h"
#include "support/wait.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkCookie>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace velmorin {
namespace {

using test::await;
using Json = nlohmann::ordered_json;

// Exactly as long as the build's entropy (19 ASCII characters).
constexpr char kEntropyMarker[] = "ENTROPY-MARK-7f3q9Z";
constexpr char kServerSecretMarker[] = "SERVER-SECRET-MARK-c41d";

struct SecretCase {
  const ConfigOptions::Secret* provider;
  const char* marker;
};

const SecretCase kSecrets[] = {
    {&ConfigOptions::warpWireguardConfig, "WARP1-WGCONF-MARK-81af"},
    {&ConfigOptions::warpLicenseKey, "WARP1-LICENSE-MARK-2b9e"},
    {&ConfigOptions::warpAccountId, "WARP1-ACCOUNT-MARK-77c0"},
    {&ConfigOptions::warpAccessToken, "WARP1-TOKEN-MARK-5d13"},
    {&ConfigOptions::warp2WireguardConfig, "WARP2-WGCONF-MARK-e6a4"},
    {&ConfigOptions::warp2LicenseKey, "WARP2-LICENSE-MARK-09fb"},
    {&ConfigOptions::warp2AccountId, "WARP2-ACCOUNT-MARK-c3d8"},
    {&ConfigOptions::warp2AccessToken, "WARP2-TOKEN-MARK-4a71"},
};

class SilentPrinter final : public LogPrinter {
 public:
  void print(const LogRecord&) override {}
};

/// Points HOME, XDG_RUNTIME_DIR and TMPDIR (the roots of every standard and temporary location)
/// into `root` while it lives.
class ThrowAwayHome {
 public:
  explicit ThrowAwayHome(const QDir& root) {
    for (const char* name : {"HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
      saved_.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
      const QString path = root.filePath(QString::fromLatin1(name).toLower());
      QDir().mkpath(path);
      QFile::setPermissions(
          path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
      qputenv(name, path.toUtf8());
    }
  }
  ~ThrowAwayHome() {
    for (const auto& v : saved_) {
      if (v.wasSet)
        qputenv(v.name, v.value);
      else
        qunsetenv(v.name);
    }
  }

 private:
  struct Saved {
    const char* name;
    QByteArray value;
    bool wasSet;
  };
  QList<Saved> saved_;
};

/// Every occurrence of a marker in clear (as UTF-8 or UTF-16) in the files under `root`.
QStringList markersInClear(const QDir& root, const QList<QByteArray>& markers) {
  QStringList found;
  QDirIterator it(root.path(), QDir::Files | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      found << QStringLiteral("unreadable: ") + path;
      continue;
    }
    const QByteArray bytes = file.readAll();
    for (const QByteArray& marker : markers) {
      const QString text = QString::fromLatin1(marker);
      const QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
      if (bytes.contains(marker) || bytes.contains(utf16))
        found << text + QStringLiteral(" in ") + path;
    }
  }
  return found;
}

mode_t currentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

mode_t modeOf(const QString& path) {
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

class SecretsAtRest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    home = std::make_unique<ThrowAwayHome>(QDir(root.path()));
    SingboxBindings::setLibraryPath(testing::standInEnginePath());
  }
  void TearDown() override {
    ::umask(savedUmask);
    container.reset();
    SingboxBindings::setLibraryPath({});
    SecureAuthStorage::uninstall();
    log_root::set(nullptr, LogThreshold::All);
    home.reset();
  }

  /// A run of the client as its entry routine wires it: the standard folders, the log file, the
  /// preference and secure stores (the store's protection with the marker entropy).
  void startClient() {
    restrictNewFileModes();
    container = std::make_unique<ProviderContainer>(
        std::vector<Override>{secureStorageProvider.overrideWith([](Ref&) {
          return std::make_shared<SecureStorage>(
              SecureStorage::standardFile(),
              DataProtector(DataProtector::standardKeyFile(), QByteArray(kEntropyMarker)));
        })});
    dirs = await(container->future(appDirectoriesProvider));
    LoggerController::preInit(std::make_shared<SilentPrinter>());
    LoggerController::init(dirs.workingDir.filePath(QStringLiteral("app.log")));
    await(container->future(sharedPreferencesProvider));
    await(container->read(singboxServiceProvider)->init());
  }

  static QString serverConfig() {
    return QString::fromStdString(Json{
        {"outbounds", Json::array({{{"type", "vless"},
                                    {"tag", "de"},
                                    {"server", "127.0.0.1"},
                                    {"server_port", 9},
                                    {"uuid", kServerSecretMarker}},
                                   {{"type", "vless"},
                                    {"tag", "spare"},
                                    {"server", "127.0.0.1"},
                                    {"server_port", 9},
                                    {"uuid", kServerSecretMarker}}})},
        {"route", {{"final", "de"}}}}.dump());
  }

  const mode_t savedUmask = currentUmask();
  QTemporaryDir root;
  std::unique_ptr<ThrowAwayHome> home;
  std::unique_ptr<ProviderContainer> container;
  Directories dirs;
};

TEST_F(SecretsAtRest, ConnectAndDisconnectLeaveNoSecretInClearAndPrivateFilesPrivate) {
  startClient();
  ProviderContainer& c = *container;
  for (const SecretCase& s : kSecrets)
    ASSERT_TRUE(await(c.notifier(*s.provider).update(QString::fromLatin1(s.marker))));
  ASSERT_TRUE(await(c.notifier(ConfigOptions::enableWarp).update(true)));
  for (const auto* port : {&ConfigOptions::mixedPort, &ConfigOptions::tproxyPort,
                           &ConfigOptions::localDnsPort, &ConfigOptions::clashApiPort})
    ASSERT_TRUE(await(c.notifier(*port).update(testing::freePort())));
  // The values the engine gets are the markers.
  const SingboxConfigOption options = await(c.future(ConfigOptions::singboxConfigOptions));
  ASSERT_EQ(options.warp2.accessToken, QString::fromLatin1(kSecrets[7].marker));

  const auto repository = c.read(connectionRepositoryProvider);
  QList<ConnectionStatus> statuses;
  const auto sub =
      repository->watchConnectionStatus().listen([&](const ConnectionStatus& s) { statuses << s; });
  const auto waitFor = [&](const ConnectionStatus& status) {
    return test::waitUntil([&] { return !statuses.isEmpty() && statuses.last() == status; });
  };
  ASSERT_TRUE(await(repository->connect(serverConfig(), options, false).run()).isRight());
  ASSERT_TRUE(waitFor(ConnectionStatus::connected()));
  // While connected the engine reads the server's secret from the private temporary folder: the
  // scan sees it there.
  EXPECT_FALSE(markersInClear(dirs.tempDir, {kServerSecretMarker}).isEmpty());
  ASSERT_TRUE(await(repository->disconnect().run()).isRight());
  ASSERT_TRUE(waitFor(ConnectionStatus::disconnected()));
  container.reset();
  log_root::set(nullptr, LogThreshold::All);

  // What the run wrote: the log, the preferences, the encrypted stores and copies.
  const QString secureFile = SecureStorage::standardFile();
  const QString keyFile = DataProtector::standardKeyFile();
  const QString encryptedCopy = dirs.workingDir.filePath(QStringLiteral("config.json"));
  for (const QString& path :
       {secureFile, keyFile, encryptedCopy, dirs.workingDir.filePath(QStringLiteral("app.log"))})
    EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
  EXPECT_TRUE(QFileInfo(dirs.workingDir.filePath(QStringLiteral("app.log"))).size() > 0);

  QList<QByteArray> markers{kEntropyMarker, kServerSecretMarker};
  for (const SecretCase& s : kSecrets) markers << s.marker;
  EXPECT_EQ(markersInClear(QDir(root.path()), markers), QStringList());

  // Files only the user may read or write, in folders only the user may enter: every file the
  // run left in the data, cache, configuration and runtime folders (the engine's log included).
  for (const QString& path :
       {secureFile, keyFile, encryptedCopy, dirs.workingDir.filePath(QStringLiteral("box.log")),
        dirs.workingDir.filePath(QStringLiteral("preferences.json"))})
    EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
  int checked = 0;
  QDirIterator all(root.path(),
                   QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                   QDirIterator::Subdirectories);
  while (all.hasNext()) {
    const QString path = all.next();
    const QFileInfo info(path);
    if (info.isSymLink()) continue;
    ++checked;
    EXPECT_EQ(modeOf(path), info.isDir() ? 0700u : 0600u) << path.toStdString();
  }
  EXPECT_GT(checked, 10);
}

TEST_F(SecretsAtRest, ASignedInSessionIsKeptOnlyInEncryptedPrivateEntries) {
  log_root::set(std::make_shared<SilentPrinter>(), LogThreshold::All);
  await(SecureAuthStorage::install());
  ASSERT_NE(SecureAuthStorage::installed(), nullptr);
  test::LocalBackend local;
  const QString password = QStringLiteral("PASSWORD-MARK-93ce");
  local.backend.addUser(QStringLiteral("marker@velmorin.test"), password);
  await(AppwriteAccount(AppwriteClient(local.config()))
            .createEmailPasswordSession(QStringLiteral("marker@velmorin.test"), password));
  // A client made later carries the session from the storage.
  EXPECT_EQ(await(AppwriteAccount(AppwriteClient(local.config())).get()).email,
            QStringLiteral("marker@velmorin.test"));

  // The session cookie's value is the marker.
  const auto hostEntry = SecureAuthStorage::installed()->read(QStringLiteral("127.0.0.1"));
  ASSERT_TRUE(hostEntry.has_value());
  QByteArray sessionSecret;
  for (const QJsonValue& line : QJsonDocument::fromJson(hostEntry->toUtf8()).array())
    for (const QNetworkCookie& cookie : QNetworkCookie::parseCookies(line.toString().toUtf8()))
      if (cookie.name().startsWith("a_session_")) sessionSecret = cookie.value();
  ASSERT_GE(sessionSecret.size(), 16);

  const QString authDir = await(SecureAuthStorage::authDir());
  EXPECT_EQ(modeOf(authDir), 0700u);
  const QRegularExpression entryName(QStringLiteral("^[0-9a-f]{64}\\.kmr$"));
  const QFileInfoList files =
      QDir(authDir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  EXPECT_GE(files.size(), 3) << "master.key, \".index\" and the host entry";
  for (const QFileInfo& file : files) {
    EXPECT_TRUE(file.fileName() == QStringLiteral("master.key") ||
                entryName.match(file.fileName()).hasMatch())
        << file.fileName().toStdString();
    EXPECT_EQ(modeOf(file.absoluteFilePath()), 0600u) << file.fileName().toStdString();
  }
  EXPECT_EQ(markersInClear(QDir(root.path()), {sessionSecret, "a_session_", password.toUtf8()}),
            QStringList());
}

}  // namespace
}  // namespace velmorin
