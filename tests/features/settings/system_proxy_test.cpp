#include "core/platform/system_proxy.h"
#include "support/await_task.h"
#include "support/fake_clock.h"
#include "support/qml_page.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

/// A stand-in "gsettings" first on the search path: it records its arguments and answers the
/// proxy mode held in a file beside it, or fails when there is none.
class SettingsSystemProxy : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    writeProgram("gsettings",
                 "#!/bin/sh\n"
                 "here=$(dirname \"$0\")\n"
                 "echo \"$*\" >> \"$here/calls\"\n"
                 "[ -f \"$here/slow\" ] && exec sleep 30\n"
                 "[ -f \"$here/mode\" ] || exit 1\n"
                 "if [ \"$1\" = set ]; then printf \"%s\\n\" \"$4\" > \"$here/mode\"; exit 0; fi\n"
                 "cat \"$here/mode\"\n");
    oldPath = qgetenv("PATH");
    qputenv("PATH", dir.path().toLocal8Bit() + ":" + oldPath);
  }
  void TearDown() override { qputenv("PATH", oldPath); }

  /// An executable script `name` in the folder; answers its path.
  QString writeProgram(const char* name, const QByteArray& text) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    EXPECT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    return path;
  }

  void setMode(const QByteArray& text) {
    QFile file(dir.filePath("mode"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
  QStringList calls() {
    QFile file(dir.filePath("calls"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
  }

  bool isProxyEnabled() { return test::await(utils.isProxyEnabled()); }
  void disableProxy() { test::await(utils.disableProxy()); }

  QTemporaryDir dir;
  QByteArray oldPath;
  FakeClock clock;
  /// Only the stand-in gsettings, on a session bus.
  DesktopProxyUtils utils{DesktopTools{
      [this](const QString& program, const QStringList& arguments) {
        return runProgram(program, arguments, clock);
      },
      [](const QString& program) { return program == QLatin1String("gsettings"); }, true}};
};

TEST_F(SettingsSystemProxy, ReadsTheDesktopProxyMode) {
  struct Case {
    QByteArray output;
    bool enabled;
  };
  // Only a manual proxy is on: automatic configuration is not the switch.
  for (const Case& c : {Case{"'manual'\n", true}, Case{"'auto'\n", false}, Case{"'none'\n", false},
                        Case{"'manual'; 'auto'\n", false}, Case{"", false}}) {
    setMode(c.output);
    EXPECT_EQ(isProxyEnabled(), c.enabled) << c.output.constData();
  }
  EXPECT_EQ(calls().first(), "get org.gnome.system.proxy mode");
}

TEST_F(SettingsSystemProxy, AFailedCheckPrintsTheCheckErrorAndAnswersOff) {
  QFile::remove(dir.filePath("mode"));  // gsettings fails
  ::testing::internal::CaptureStdout();
  const bool enabled = isProxyEnabled();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(enabled);
  EXPECT_EQ(out, "[Proxy] Check error: gsettings get org.gnome.system.proxy mode failed\n");
}

TEST_F(SettingsSystemProxy, DisablingSwitchesAManualProxyToNoneAndLeavesAutomaticConfiguration) {
  setMode("'manual'\n");
  disableProxy();
  EXPECT_FALSE(isProxyEnabled());
  EXPECT_EQ(calls(), (QStringList{"get org.gnome.system.proxy mode",
                                  "set org.gnome.system.proxy mode 'none'",
                                  "get org.gnome.system.proxy mode"}));

  setMode("'auto'\n");
  disableProxy();
  EXPECT_EQ(calls().last(), "get org.gnome.system.proxy mode");  // read, never written

  QFile::remove(dir.filePath("mode"));
  ::testing::internal::CaptureStdout();
  EXPECT_NO_THROW(disableProxy());  // the failure is printed only
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[Proxy] Disable error: gsettings get org.gnome.system.proxy mode failed\n");
}

TEST_F(SettingsSystemProxy, ASilentDesktopNeitherHoldsTheEventLoopNorAnswersPastTheLimit) {
  QFile slow(dir.filePath("slow"));  // the stand-in sleeps for 30 s
  ASSERT_TRUE(slow.open(QIODevice::WriteOnly));
  setMode("'manual'\n");
  test::TaskProbe<bool> check(utils.isProxyEnabled());
  bool loopRan = false;
  QTimer::singleShot(0, [&] { loopRan = true; });
  ASSERT_TRUE(test::waitUntil([&] { return loopRan && !calls().isEmpty(); }));
  EXPECT_FALSE(check.done());  // the process runs while the event loop goes on

  clock.advance(kProgramRunLimit - Millis(1));
  QCoreApplication::processEvents();
  EXPECT_FALSE(check.done());
  clock.advance(Millis(1));
  ASSERT_TRUE(test::waitUntil([&] { return check.done(); }));
  EXPECT_FALSE(check.value());  // killed at the limit: reported off
}

TEST_F(SettingsSystemProxy, AProgramPastTheLimitIsKilledAndReapedWithoutWaitingOnTheEventLoop) {
  // It ignores a polite end and sleeps far past the limit, printing nothing.
  const QString program = writeProgram("stubborn",
                                       "#!/bin/sh\n"
                                       "trap '' TERM\n"
                                       "echo $$ > \"$(dirname \"$0\")/pid\"\n"
                                       "exec sleep 30\n");
  const auto childPid = [this] {
    QFile pid(dir.filePath("pid"));
    return pid.open(QIODevice::ReadOnly) ? QString::fromUtf8(pid.readAll()) : QString();
  };
  test::WarningCollector warnings;

  // Its end noticed within the reap limit, or only after the run has answered.
  for (const bool endNoticedInTime : {true, false}) {
    SCOPED_TRACE(endNoticedInTime ? "end noticed in time" : "end noticed late");
    QFile::remove(dir.filePath("pid"));
    test::TaskProbe<std::optional<QString>> run(runProgram(program, {}, clock));
    ASSERT_TRUE(test::waitUntil([&] { return childPid().endsWith('\n'); }));
    const QString proc = QStringLiteral("/proc/") + childPid().trimmed();
    ASSERT_TRUE(QFileInfo::exists(proc));

    clock.advance(kProgramRunLimit);
    QCoreApplication::sendPostedEvents();  // the limit's answer: the child is killed
    EXPECT_FALSE(run.done());              // and its end is awaited on the event loop, not here
    if (!endNoticedInTime) {
      clock.advance(kProgramReapLimit);
      QCoreApplication::sendPostedEvents();
      EXPECT_TRUE(run.done());
    }
    ASSERT_TRUE(test::waitUntil([&] { return run.done(); }));
    EXPECT_FALSE(run.value());
    // Reaped: neither running nor left a zombie.
    EXPECT_TRUE(test::waitUntil([&] { return !QFileInfo::exists(proc); }));
  }
  EXPECT_TRUE(warnings.warnings().isEmpty()) << warnings.warnings().join('\n').toStdString();
}

}  // namespace
}  // namespace velmorin
