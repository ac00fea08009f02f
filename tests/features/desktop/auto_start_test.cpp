#include "features/desktop/data/relaunch.h"
#include "features/desktop/notifier/auto_start_notifier.h"

#include "../../core/preferences/prefs_test_support.h"
#include "core/app_info/app_info_provider.h"
#include "features/shortcut/data/url_scheme_registration.h"

#include <QDir>
#include <QFile>

namespace velmorin {
namespace {

using prefs_test::run;

const QString kExecutable = QStringLiteral("/opt/Velmorin VPN/bin/velmorinvpn");

class DesktopAutoStart : public prefs_test::PrefsFixture {
 protected:
  /// A new run of the client from `executable`.
  std::unique_ptr<ProviderContainer> start(const QString& executable = kExecutable) {
    const AutoStartPlace place{folder(), executable};
    return std::make_unique<ProviderContainer>(
        std::vector<Override>{environmentProvider.overrideWithValue(Environment::prod),
                              autoStartPlaceProvider.overrideWithValue(place)});
  }
  QString folder() const { return dir.filePath(QStringLiteral("autostart")); }
  QString entryPath() const { return folder() + QStringLiteral("/VelmorinVPN.desktop"); }
  QString entryText() const {
    QFile file(entryPath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }
  void writeEntry(const QString& exec) {
    QDir().mkpath(folder());
    QFile file(entryPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        ("[Desktop Entry]\nType=Application\nName=VelmorinVPN\nExec=" + exec + "\n").toUtf8());
  }
  QStringList infoLines() const {
    return messages(QStringLiteral("AutoStartNotifier"), LogSeverity::Info);
  }
};

TEST_F(DesktopAutoStart, EnableWritesTheEntryAndTheNextStartSeesIt) {
  {
    auto c = start();
    EXPECT_FALSE(run(c->future(autoStartNotifierProvider)));
    EXPECT_EQ(infoLines(), QStringList({"auto start is [Disabled]"}));
    run(c->notifier(autoStartNotifierProvider).enable());
    EXPECT_TRUE(*c->read(autoStartNotifierProvider).valueOrNull());
  }
  EXPECT_TRUE(entryText().contains("\nExec=\"/opt/Velmorin VPN/bin/velmorinvpn\"\n"))
      << entryText().toStdString();
  EXPECT_TRUE(entryText().startsWith("[Desktop Entry]\nType=Application\n"));

  auto next = start();
  EXPECT_TRUE(run(next->future(autoStartNotifierProvider)));
  EXPECT_EQ(infoLines().last(), "auto start is [Enabled]");
  run(next->notifier(autoStartNotifierProvider).disable());
  EXPECT_FALSE(QFile::exists(entryPath()));
  EXPECT_FALSE(*next->read(autoStartNotifierProvider).valueOrNull());
}

TEST_F(DesktopAutoStart, AnEntryWithoutQuotesForTheSamePathCountsAsOn) {
  const QString plain = QStringLiteral("/usr/bin/velmorinvpn");
  writeEntry(plain);
  auto c = start(plain);
  EXPECT_TRUE(run(c->future(autoStartNotifierProvider)));
  run(c->notifier(autoStartNotifierProvider).disable());
  EXPECT_FALSE(QFile::exists(entryPath()));
}

TEST_F(DesktopAutoStart, AnEntryForAMovedExecutableReadsOffAndStaysUntilEnableOverwritesIt) {
  writeEntry(QStringLiteral("\"/old/place/velmorinvpn\""));
  auto c = start();
  EXPECT_FALSE(run(c->future(autoStartNotifierProvider)));
  run(c->notifier(autoStartNotifierProvider).disable());
  EXPECT_TRUE(entryText().contains("/old/place/velmorinvpn"));
  run(c->notifier(autoStartNotifierProvider).enable());
  EXPECT_TRUE(AutoStartEntry(folder(), "VelmorinVPN", kExecutable).isEnabled());
  EXPECT_FALSE(entryText().contains("/old/place"));
}

TEST_F(DesktopAutoStart, AHiddenEntryIsOff) {
  writeEntry(QStringLiteral("\"/usr/bin/velmorinvpn\"\nHidden=true"));
  EXPECT_FALSE(AutoStartEntry(folder(), "VelmorinVPN", "/usr/bin/velmorinvpn").isEnabled());
}

// Paths that need quoting and escaping read back as written.
TEST_F(DesktopAutoStart, ExecutablePathsSurviveTheRoundTrip) {
  for (const QString path : {"/opt/Velmorin VPN/velmorinvpn", "/home/a\"b/c", "/x/$HOME/`y`",
                             "/x/back\\slash", "/x/100%/v", "/x/unicodé/v"}) {
    SCOPED_TRACE(path.toStdString());
    EXPECT_EQ(execProgram(quotedExecArgument(path) + " --flag"), path);
    AutoStartEntry entry(folder(), "VelmorinVPN", path);
    entry.enable();
    EXPECT_TRUE(entry.isEnabled());
  }
}

TEST_F(DesktopAutoStart, AFailedWriteReachesTheCallerAndKeepsTheState) {
  QFile blocker(folder());  // a plain file where the folder should be
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  auto c = start();
  EXPECT_FALSE(run(c->future(autoStartNotifierProvider)));
  EXPECT_THROW(run(c->notifier(autoStartNotifierProvider).enable()), AutoStartError);
  EXPECT_FALSE(*c->read(autoStartNotifierProvider).valueOrNull());
  // A path with a line break would smuggle lines into the entry.
  EXPECT_THROW(AutoStartEntry(dir.path(), "VelmorinVPN", "/x\nExec=/evil").enable(),
               AutoStartError);
}

class RecordingRunner final : public CommandRunner {
 public:
  bool isAvailable(const QString&) const override { return true; }
  bool start(const QString& program, const QStringList& arguments) override {
    started << program + " | " + arguments.join(" | ");
    return succeed;
  }
  bool succeed = true;
  QStringList started;
};

TEST_F(DesktopAutoStart, RestartStartsTheExecutableDetachedThenExits) {
  RecordingRunner runner;
  std::optional<int> exitCode;
  restartApp(
      {.executable = kExecutable, .runner = &runner, .exit = [&](int code) { exitCode = code; }});
  EXPECT_EQ(runner.started, QStringList({"/opt/Velmorin VPN/bin/velmorinvpn | --relaunched"}));
  EXPECT_EQ(exitCode, 0);
  EXPECT_TRUE(isRelaunch({kExecutable, "--relaunched"}));
  EXPECT_FALSE(isRelaunch({"--relaunched"}));  // the program itself is no argument

  runner.succeed = false;
  exitCode.reset();
  restartApp(
      {.executable = kExecutable, .runner = &runner, .exit = [&](int code) { exitCode = code; }});
  EXPECT_EQ(exitCode, 0);
  ASSERT_NE(find(QStringLiteral("app"), LogSeverity::Warning,
                 QStringLiteral("restartApp: relaunch failed: ")),
            nullptr);
}

}  // namespace
}  // namespace velmorin
