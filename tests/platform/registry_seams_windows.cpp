// The Windows side of the platform seams against the system itself (under Wine in CI): every
// registry value the client writes is read back by the system's own `reg` program, and what the
// client reads is first written by it.
#include "build_settings.h"
#include "core/directories/known_folders.h"
#include "core/platform/data_protector.h"
#include "core/platform/machine_id.h"
#include "core/platform/system_proxy.h"
#include "core/platform/system_proxy_owner.h"
#include "core/storage/secure_storage.h"
#include "core/theme/system_appearance.h"
#include "features/desktop/data/auto_start_entry.h"
#include "features/desktop/data/relaunch.h"
#include "features/intro/data/device_country.h"
#include "features/shortcut/data/deep_link_service.h"
#include "features/shortcut/data/link_channel.h"
#include "features/shortcut/data/url_scheme_registration.h"
#include "support/await_task.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>

namespace velmorin {
namespace {

using test::await;

const QString kRunKey = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString kInternetSettingsKey =
    QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");
const QString kExecutable = QStringLiteral("C:\\Program Files\\Velmorin VPN\\velmorinvpn.exe");

/// One value as `reg query` prints it: its type and data ("REG_DWORD", "0x1"); empty when the
/// key or value is missing. An empty name is the key's default value.
struct RegValue {
  QString type;
  QString data;
  friend bool operator==(const RegValue&, const RegValue&) = default;
};
std::ostream& operator<<(std::ostream& out, const RegValue& value) {
  return out << value.type.toStdString() << " " << value.data.toStdString();
}

QString runReg(const QStringList& arguments, int* exitCode = nullptr) {
  QProcess reg;
  reg.start(QStringLiteral("reg"), arguments);
  if (!reg.waitForFinished(60000)) return {};
  if (exitCode) *exitCode = reg.exitCode();
  return QString::fromLocal8Bit(reg.readAllStandardOutput());
}

RegValue regQuery(const QString& key, const QString& name) {
  int code = -1;
  const QStringList arguments =
      name.isEmpty() ? QStringList{QStringLiteral("query"), key, QStringLiteral("/ve")}
                     : QStringList{QStringLiteral("query"), key, QStringLiteral("/v"), name};
  const QString out = runReg(arguments, &code);
  if (code != 0) return {};
  const QString shown = name.isEmpty() ? QStringLiteral("(Default)") : name;
  for (const QString& raw : out.split(QLatin1Char('\n'))) {
    const QString line = raw.trimmed();
    if (!line.startsWith(shown + QLatin1Char(' '))) continue;
    const QString rest = line.mid(shown.size()).trimmed();
    const QString type = rest.section(QLatin1Char(' '), 0, 0);
    return {type, rest.mid(type.size()).trimmed()};
  }
  return {};
}

void regAdd(const QString& key, const QString& name, const QString& type, const QString& data) {
  int code = -1;
  runReg({QStringLiteral("add"), key, QStringLiteral("/v"), name, QStringLiteral("/t"), type,
          QStringLiteral("/d"), data, QStringLiteral("/f")},
         &code);
  ASSERT_EQ(code, 0) << "reg add " << key.toStdString() << " " << name.toStdString();
}

void regDelete(const QString& key, const QString& name) {
  runReg({QStringLiteral("delete"), key, QStringLiteral("/v"), name, QStringLiteral("/f")});
}

// ---- Data protection, machine id, folders, time zone --------------------------------------------

TEST(WindowsSeamsSystem, DataProtectionBindsTheEntropyAndHidesTheBytes) {
  const QByteArray secret("a master key of thirty-two bytes");
  const auto sealed = WindowsDpapi::protect(secret);
  ASSERT_TRUE(sealed.has_value());
  EXPECT_FALSE(sealed->contains(secret));
  EXPECT_EQ(WindowsDpapi::unprotect(*sealed), secret);
  EXPECT_EQ(WindowsDpapi::unprotectWith(*sealed, "another-entropy-txt"), std::nullopt);
  QByteArray damaged = *sealed;
  damaged[damaged.size() - 1] = char(damaged.back() ^ 0x55);
  EXPECT_EQ(WindowsDpapi::unprotect(damaged), std::nullopt);
  EXPECT_EQ(WindowsDpapi::unprotect(QByteArray("not a blob")), std::nullopt);
}

// The secure store of an earlier version, whose key file held the bare key, opens with every value
// after the move; its key is then a blob of the system's data protection, and the bare key is gone.
TEST(WindowsSeamsSystem, TheSecureStoresKeyMovesUnderDataProtection) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString storeFile = dir.filePath(QStringLiteral("secure/secure_storage.bin"));
  const QString keyFile = dir.filePath(QStringLiteral("keys/data-protection.key"));
  const QMap<QString, QString> values = {{"auth_master_key_v1", "bWFzdGVyLWtleQ=="},
                                         {"last_active_endpoint", "https://api.example:8443/v1"},
                                         {"selected_server", "server-7"},
                                         {"warp.license-key", "Ключ-1"}};
  {
    SecureStorage earlier(storeFile, DataProtector(keyFile, settings::kDpapiEntropy, std::nullopt));
    for (auto it = values.begin(); it != values.end(); ++it) earlier.write(it.key(), it.value());
  }
  const auto keyBytes = [&] {
    QFile file(keyFile);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };
  const QByteArray bareKey = keyBytes();
  ASSERT_EQ(bareKey.size(), 32);

  SecureStorage now(storeFile, DataProtector(keyFile, settings::kDpapiEntropy));
  EXPECT_EQ(now.readAll(), values);
  const QByteArray sealedKey = keyBytes();
  EXPECT_NE(sealedKey.size(), 32);
  EXPECT_FALSE(sealedKey.contains(bareKey));
  EXPECT_EQ(WindowsDpapi::unprotect(sealedKey), bareKey);
  EXPECT_EQ(WindowsDpapi::unprotectWith(sealedKey, "another-entropy-txt"), std::nullopt);
  // Later runs open it from the blob alone, and writes go on.
  now.write(QStringLiteral("selected_server"), QStringLiteral("server-8"));
  SecureStorage later(storeFile, DataProtector(keyFile, settings::kDpapiEntropy));
  EXPECT_EQ(later.read(QStringLiteral("selected_server")), QStringLiteral("server-8"));
  EXPECT_EQ(later.read(QStringLiteral("warp.license-key")), QStringLiteral("Ключ-1"));
  EXPECT_EQ(keyBytes(), sealedKey);
  // A key file the system cannot open (another entropy stands for another user here) counts as
  // damaged: the store starts afresh and keeps the old one aside.
  SecureStorage other(storeFile, DataProtector(keyFile, "another-entropy-txt"));
  EXPECT_TRUE(other.readAll().isEmpty());
  EXPECT_TRUE(QFileInfo::exists(keyFile + QStringLiteral(".damaged")));
}

TEST(WindowsSeamsSystem, TheMachineIdIsTheRegistrysMachineGuid) {
  const RegValue guid =
      regQuery(QStringLiteral("HKLM\\SOFTWARE\\Microsoft\\Cryptography"), "MachineGuid");
  ASSERT_EQ(guid.type, "REG_SZ");
  std::cout << "[reg] MachineGuid " << guid << std::endl;
  EXPECT_EQ(systemMachineId(), QStringLiteral("win:") + guid.data);
}

TEST(WindowsSeamsSystem, KnownFoldersAreTheShellsOwn) {
  const QString appData = knownFolderPath(KnownFolder::appData);
  const QString roaming = QDir::fromNativeSeparators(qEnvironmentVariable("APPDATA"));
  ASSERT_FALSE(roaming.isEmpty());
  EXPECT_TRUE(appData.startsWith(roaming + QLatin1Char('/'), Qt::CaseInsensitive))
      << appData.toStdString();
  EXPECT_TRUE(appData.endsWith(QCoreApplication::applicationName())) << appData.toStdString();
  EXPECT_TRUE(QDir(knownFolderPath(KnownFolder::documents)).exists());
  const QFileInfo temp(knownFolderPath(KnownFolder::privateTemp));
  EXPECT_EQ(temp.fileName(), "velmorinvpn-tests");
  EXPECT_EQ(temp.absolutePath().compare(
                QDir::cleanPath(QDir::fromNativeSeparators(qEnvironmentVariable("TEMP"))),
                Qt::CaseInsensitive),
            0)
      << temp.absoluteFilePath().toStdString();
}

TEST(WindowsSeamsSystem, TheTimeZoneGivesACountryOrSaysItHasNone) {
  try {
    EXPECT_EQ(countryCodeOfSystemTimeZone().size(), 2);
  } catch (const NoTimeZoneCountryError& error) {
    std::cout << "no country: " << error.what() << std::endl;  // UTC and its like
  }
}

TEST(WindowsSeamsSystem, TheDesktopAppearanceFollowsThePersonalisationValues) {
  const QString personalize =
      QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize");
  const QString dwm = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\DWM");
  const QString light = QStringLiteral("AppsUseLightTheme");
  const QString accent = QStringLiteral("AccentColor");
  regDelete(personalize, light);
  regDelete(dwm, accent);

  DesktopAppearance appearance;
  int changes = 0;
  QObject::connect(&appearance, &SystemAppearance::changed, [&] { ++changes; });
  EXPECT_EQ(appearance.isDark(), PaletteAppearance().isDark()) << "no value: the palette";
  EXPECT_EQ(appearance.accentColor(), std::nullopt);

  // Each change is seen while the client runs, whether the key was there or not.
  regAdd(personalize, light, QStringLiteral("REG_DWORD"), QStringLiteral("0"));
  EXPECT_TRUE(test::waitUntil([&] { return changes == 1 && appearance.isDark(); }));
  regAdd(personalize, light, QStringLiteral("REG_DWORD"), QStringLiteral("1"));
  EXPECT_TRUE(test::waitUntil([&] { return changes == 2 && !appearance.isDark(); }));
  regAdd(dwm, accent, QStringLiteral("REG_DWORD"), QStringLiteral("0xff3322aa"));
  EXPECT_TRUE(test::waitUntil([&] { return changes == 3; }));
  EXPECT_EQ(appearance.accentColor(), qRgb(0xaa, 0x22, 0x33));
  EXPECT_FALSE(appearance.isDark());

  regDelete(dwm, accent);
  regDelete(personalize, light);
  EXPECT_TRUE(test::waitUntil([&] { return !appearance.accentColor(); }));
  EXPECT_TRUE(test::waitUntil(
      [&] { return appearance.isDark() == PaletteAppearance().isDark() && changes >= 4; }));
}

// ---- Launch at login, relaunch, links -----------------------------------------------------------

TEST(WindowsSeamsSystem, LaunchAtLoginIsTheQuotedPathInTheRunKey) {
  // A name of this test's own: the user's real entry is never touched.
  const QString name =
      QStringLiteral("VelmorinVPN-test-%1").arg(QCoreApplication::applicationPid());
  const AutoStartEntry entry(userAutoStartLocation(), name, kExecutable);
  regDelete(kRunKey, name);
  EXPECT_FALSE(entry.isEnabled());

  entry.enable();
  EXPECT_EQ(regQuery(kRunKey, name), (RegValue{"REG_SZ", '"' + kExecutable + '"'}));
  std::cout << "[reg] Run " << regQuery(kRunKey, name) << std::endl;
  EXPECT_TRUE(entry.isEnabled());
  entry.disable();
  EXPECT_EQ(regQuery(kRunKey, name), RegValue());

  // Without quotes it is on too, and disabling removes it.
  regAdd(kRunKey, name, "REG_SZ", kExecutable);
  EXPECT_TRUE(entry.isEnabled());
  entry.disable();
  EXPECT_EQ(regQuery(kRunKey, name), RegValue());

  // Another executable's value reads off and stays; enabling overwrites it.
  regAdd(kRunKey, name, "REG_SZ", "\"C:\\old\\velmorinvpn.exe\"");
  EXPECT_FALSE(entry.isEnabled());
  entry.disable();
  EXPECT_EQ(regQuery(kRunKey, name).data, "\"C:\\old\\velmorinvpn.exe\"");
  entry.enable();
  EXPECT_TRUE(entry.isEnabled());
  regDelete(kRunKey, name);
}

class WindowsSeamsRunner final : public CommandRunner {
 public:
  bool isAvailable(const QString&) const override { return true; }
  bool start(const QString& program, const QStringList& arguments) override {
    started << (QStringList{program} + arguments);
    return true;
  }
  QList<QStringList> started;
};

TEST(WindowsSeamsSystem, RelaunchGoesThroughABatchFileInAFreshTemporaryFolder) {
  QTemporaryDir temp;
  WindowsSeamsRunner runner;
  std::optional<int> exitCode;
  const QString executable =
      QStringLiteral("C:/Program Files/Velmorin 100% VPN/Клиент/velmorinvpn.exe");
  restartApp({.executable = executable,
              .tempFolder = temp.path(),
              .runner = &runner,
              .exit = [&](int code) { exitCode = code; }});
  EXPECT_EQ(exitCode, 0);
  ASSERT_EQ(runner.started.size(), 1);
  const QStringList command = runner.started.front();
  ASSERT_EQ(command.size(), 3);
  // The system's command processor, never one found beside the client or in the current folder.
  EXPECT_EQ(command[0].toLower(),
            (qEnvironmentVariable("SystemRoot") + QStringLiteral("\\system32\\cmd.exe")).toLower());
  EXPECT_EQ(command[1], "/c");
  const QString script = QDir::fromNativeSeparators(command[2]);
  EXPECT_EQ(QFileInfo(script).fileName(), "relaunch.bat");
  EXPECT_TRUE(QFileInfo(script).dir().dirName().startsWith("vvpn_reset_"));
  EXPECT_EQ(QFileInfo(script).dir().absolutePath().section('/', 0, -2), temp.path());
  QFile file(script);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(),
            "@echo off\r\nsetlocal EnableDelayedExpansion\r\nping 127.0.0.1 -n 3 >nul\r\n"
            "start \"\" \"!VELMORIN_RELAUNCH_EXECUTABLE!\"\r\n");
  // The path, whatever its characters, goes through the environment the script inherits.
  // Read as the script's process inherits it: from the system's environment block (the C
  // runtime's copy, which qEnvironmentVariable reads, does not see SetEnvironmentVariableW).
  EXPECT_EQ(QProcessEnvironment::systemEnvironment().value("VELMORIN_RELAUNCH_EXECUTABLE"),
            QDir::toNativeSeparators(executable));

  // A folder that cannot be made: logged, and the process still ends.
  runner.started.clear();
  exitCode.reset();
  restartApp({.executable = executable,
              .tempFolder = temp.filePath(QStringLiteral("missing/deeper")),
              .runner = &runner,
              .exit = [&](int code) { exitCode = code; }});
  EXPECT_EQ(exitCode, 0);
  EXPECT_TRUE(runner.started.isEmpty());
}

// The script really starts the program after its pause: here `reg`, which leaves a value behind,
// copied into a folder whose name is beyond the console's code page.
TEST(WindowsSeamsSystem, TheRelaunchScriptStartsTheProgram) {
  QTemporaryDir temp;
  const QString name =
      QStringLiteral("VelmorinVPN-relaunch-%1").arg(QCoreApplication::applicationPid());
  const QString systemReg = QStandardPaths::findExecutable(QStringLiteral("reg"));
  ASSERT_FALSE(systemReg.isEmpty());
  const QString folder = temp.filePath(QStringLiteral("Velmorin 100% Клиент 客户端"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString regExe = folder + QStringLiteral("/reg.exe");
  ASSERT_TRUE(QFile::copy(systemReg, regExe));
  const RelaunchCommand command = prepareRelaunch(regExe, temp.path());
  QFile script(QDir::fromNativeSeparators(command.arguments.last()));
  ASSERT_TRUE(script.open(QIODevice::ReadOnly));
  // The started program gets arguments of its own for this check only.
  QByteArray text = script.readAll();
  script.close();
  ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
  text.replace("!\"\r\n",
               "!\" add HKCU\\Software\\VelmorinTest /v " + name.toLatin1() + " /d started /f\r\n");
  script.write(text);
  script.close();
  regDelete(QStringLiteral("HKCU\\Software\\VelmorinTest"), name);
  QProcess cmd;
  cmd.start(command.program, command.arguments);
  ASSERT_TRUE(cmd.waitForFinished(60000));
  EXPECT_TRUE(test::waitUntil([&] {
    return regQuery(QStringLiteral("HKCU\\Software\\VelmorinTest"), name).data == "started";
  }));
  regDelete(QStringLiteral("HKCU\\Software\\VelmorinTest"), name);
}

// Pipe names are the machine's: the link channel's carries the user's SID, and a second start
// checks that the listener runs as its own user before it hands a link over.
TEST(WindowsSeamsSystem, TheLinkChannelIsTheUsersOwn) {
  const QString name = LinkChannel::defaultName();
  EXPECT_TRUE(name.startsWith(QStringLiteral("velmorinvpn-links-S-1-5-"))) << name.toStdString();
  const QString testName = name + QStringLiteral("-test");
  LinkChannel channel(testName);
  ASSERT_TRUE(channel.listen());
  QLocalSocket socket;
  socket.connectToServer(testName);
  ASSERT_TRUE(socket.waitForConnected(10000));
  EXPECT_TRUE(listenerIsCurrentUser(socket));
}

TEST(WindowsSeamsSystem, TheUrlSchemeOpensTheExecutableWithTheLink) {
  WindowsSeamsRunner runner;
  ASSERT_TRUE(registerUrlScheme(kExecutable, userUrlSchemeLocation(), runner));
  const QString key = QStringLiteral("HKCU\\Software\\Classes\\velmorinvpn");
  EXPECT_EQ(regQuery(key, "URL Protocol"), (RegValue{"REG_SZ", ""}));
  const RegValue command = regQuery(key + QStringLiteral("\\shell\\open\\command"), QString());
  EXPECT_EQ(command, (RegValue{"REG_SZ", '"' + kExecutable + "\" \"%1\""}));
  std::cout << "[reg] " << key.toStdString() << "\\shell\\open\\command " << command << std::endl;
  EXPECT_TRUE(runner.started.isEmpty());

  // What Windows then starts: the link is the first argument.
  CommandLineUrlScheme platform({kExecutable, QStringLiteral("velmorinvpn://auth/verified")},
                                nullptr);
  EXPECT_EQ(platform.initialLink(), "velmorinvpn://auth/verified");
}

// ---- The system proxy
// ----------------------------------------------------------------------------

/// Internet Settings belong to the whole Wine prefix: one test at a time changes them.
class WindowsSeamsProxy : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lock.tryLock(300000));
    ASSERT_TRUE(dir.isValid());
  }
  void TearDown() override {
    for (const char* name : {"ProxyEnable", "ProxyServer", "ProxyOverride"})
      regDelete(kInternetSettingsKey, name);
  }
  static RegValue setting(const char* name) { return regQuery(kInternetSettingsKey, name); }
  static void show(const char* when) {
    std::cout << "[reg] Internet Settings " << when << ": ProxyEnable " << setting("ProxyEnable")
              << " | ProxyServer " << setting("ProxyServer") << " | ProxyOverride "
              << setting("ProxyOverride") << std::endl;
  }
  QString recordFile() const { return dir.filePath(QStringLiteral("system_proxy.json")); }

  QLockFile lock{QDir::temp().filePath(QStringLiteral("velmorin-internet-settings.lock"))};
  QTemporaryDir dir;
  DesktopTools tools = DesktopTools::system(Clock::system());
};

TEST_F(WindowsSeamsProxy, TheCheckSeesProxyEnableAndSwitchingOffKeepsTheServer) {
  DesktopProxyUtils utils(tools);
  struct Case {
    const char* type;
    const char* data;
    bool on;
  };
  for (const Case& c : {Case{"REG_DWORD", "1", true}, Case{"REG_DWORD", "2", false},
                        Case{"REG_DWORD", "0", false}, Case{"REG_SZ", "1", false}}) {
    regAdd(kInternetSettingsKey, "ProxyEnable", c.type, c.data);
    EXPECT_EQ(await(utils.isProxyEnabled()), c.on) << c.type << " " << c.data;
  }
  regDelete(kInternetSettingsKey, "ProxyEnable");
  EXPECT_FALSE(await(utils.isProxyEnabled()));

  regAdd(kInternetSettingsKey, "ProxyEnable", "REG_DWORD", "1");
  regAdd(kInternetSettingsKey, "ProxyServer", "REG_SZ", "10.9.8.7:3128");
  await(utils.disableProxy());
  EXPECT_EQ(setting("ProxyEnable"), (RegValue{"REG_DWORD", "0x0"}));
  EXPECT_EQ(setting("ProxyServer"), (RegValue{"REG_SZ", "10.9.8.7:3128"}));
  EXPECT_FALSE(await(utils.isProxyEnabled()));
}

TEST_F(WindowsSeamsProxy, ServiceModePointsAtTheMixedPortAndGivesTheUsersValuesBack) {
  regAdd(kInternetSettingsKey, "ProxyEnable", "REG_DWORD", "0");
  regAdd(kInternetSettingsKey, "ProxyServer", "REG_SZ", "user.example:3128");
  regDelete(kInternetSettingsKey, "ProxyOverride");
  show("before");
  const RegValue enableBefore = setting("ProxyEnable");
  const RegValue serverBefore = setting("ProxyServer");

  auto owner = std::make_shared<SystemProxyOwner>(recordFile(), tools);
  await(owner->engage({QStringLiteral("127.0.0.1"), 2334, DesktopProxyTarget::bypassList(false)}));
  show("connected");
  EXPECT_EQ(setting("ProxyEnable"), (RegValue{"REG_DWORD", "0x1"}));
  EXPECT_EQ(setting("ProxyServer"), (RegValue{"REG_SZ", "127.0.0.1:2334"}));
  EXPECT_EQ(setting("ProxyOverride"), (RegValue{"REG_SZ", "localhost;127.*;[::1]"}));
  EXPECT_TRUE(QFile::exists(recordFile()));

  // A reconnect on another port with the LAN bypassed: only the target changes.
  await(owner->engage({QStringLiteral("127.0.0.1"), 2335, DesktopProxyTarget::bypassList(true)}));
  EXPECT_EQ(setting("ProxyServer"), (RegValue{"REG_SZ", "127.0.0.1:2335"}));
  EXPECT_TRUE(setting("ProxyOverride").data.contains("172.31.*;192.168.*;169.254.*"))
      << setting("ProxyOverride");

  await(owner->release());
  show("after");
  EXPECT_EQ(setting("ProxyEnable"), enableBefore);
  EXPECT_EQ(setting("ProxyServer"), serverBefore);
  EXPECT_EQ(setting("ProxyOverride"), RegValue());
  EXPECT_FALSE(QFile::exists(recordFile()));
}

// "<local>" (names without a dot go direct) in the user's own bypass list stays while connected;
// a list without it gets none.
TEST_F(WindowsSeamsProxy, TheUsersLocalBypassStaysWhileConnected) {
  for (const auto& [own, connected] : {std::pair{"*.corp;<local>", "localhost;127.*;[::1];<local>"},
                                       std::pair{"<LOCAL>", "localhost;127.*;[::1];<local>"},
                                       std::pair{"*.corp;local.test", "localhost;127.*;[::1]"}}) {
    regAdd(kInternetSettingsKey, "ProxyOverride", "REG_SZ", own);
    auto owner = std::make_shared<SystemProxyOwner>(recordFile(), tools);
    await(
        owner->engage({QStringLiteral("127.0.0.1"), 2334, DesktopProxyTarget::bypassList(false)}));
    EXPECT_EQ(setting("ProxyOverride"), (RegValue{"REG_SZ", connected})) << own;
    await(owner->release());
    EXPECT_EQ(setting("ProxyOverride"), (RegValue{"REG_SZ", own}));
  }
}

// The client killed while connected: a child run of this binary engages and is terminated; the
// next start's check gives the user's values back before it looks.
TEST_F(WindowsSeamsProxy, AKilledClientsProxyIsGivenBackByTheNextStart) {
  regAdd(kInternetSettingsKey, "ProxyEnable", "REG_DWORD", "1");
  regAdd(kInternetSettingsKey, "ProxyServer", "REG_SZ", "user.example:8080");
  regAdd(kInternetSettingsKey, "ProxyOverride", "REG_SZ", "*.corp;<local>");
  show("before");

  QProcess client;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("VELMORIN_TEST_PROXY_RECORD"), recordFile());
  client.setProcessEnvironment(env);
  client.start(
      QCoreApplication::applicationFilePath(),
      {QStringLiteral("--gtest_filter=WindowsSeamsProxyClient.EngagesAndWaitsToBeKilled")});
  ASSERT_TRUE(client.waitForStarted(30000));
  const bool pointed = test::waitUntil(
      [&] { return setting("ProxyServer").data == QLatin1String("127.0.0.1:2444"); });
  show("connected");
  client.kill();  // TerminateProcess: nothing of the client runs after it
  client.waitForFinished(30000);
  ASSERT_TRUE(pointed) << client.readAll().toStdString();
  show("killed");
  ASSERT_TRUE(QFile::exists(recordFile()));

  auto owner = std::make_shared<SystemProxyOwner>(recordFile(), tools);
  DesktopProxyUtils check(tools, [owner] { return owner->release(); });
  await(check.restoreLeftover());
  show("next start");
  EXPECT_EQ(setting("ProxyEnable"), (RegValue{"REG_DWORD", "0x1"}));
  EXPECT_EQ(setting("ProxyServer"), (RegValue{"REG_SZ", "user.example:8080"}));
  EXPECT_EQ(setting("ProxyOverride"), (RegValue{"REG_SZ", "*.corp;<local>"}));
  EXPECT_TRUE(await(check.isProxyEnabled()));  // the user's own proxy, not the client's
  EXPECT_FALSE(QFile::exists(recordFile()));
}

/// The killed client of the test above; does nothing unless that test starts it.
TEST(WindowsSeamsProxyClient, EngagesAndWaitsToBeKilled) {
  const QString record = qEnvironmentVariable("VELMORIN_TEST_PROXY_RECORD");
  if (record.isEmpty()) GTEST_SKIP() << "started only as the killed client";
  auto owner = std::make_shared<SystemProxyOwner>(record, DesktopTools::system(Clock::system()));
  await(owner->engage({QStringLiteral("127.0.0.1"), 2444, DesktopProxyTarget::bypassList(false)}));
  QEventLoop().exec();  // until killed: the test above ends this process
}

TEST(WindowsSeamsSystem, BypassEntriesAreWinInetWildcards) {
  EXPECT_EQ(
      wininetBypassList({"localhost", "127.0.0.0/8", "::1", "10.0.0.0/8", "192.168.0.0/16",
                         "169.254.0.0/16", "fc00::/7", "fe80::/10", "8.8.8.8/32", "0.0.0.0/0"}),
      QStringList(
          {"localhost", "127.*", "[::1]", "10.*", "192.168.*", "169.254.*", "8.8.8.8", "*"}));
  QStringList twelve;
  for (int i = 16; i < 32; ++i) twelve << QStringLiteral("172.%1.*").arg(i);
  EXPECT_EQ(wininetBypassList({"172.16.0.0/12"}), twelve);
}

}  // namespace
}  // namespace velmorin
