// The start-up check and "Disable proxy" over the desktops' settings, read and written in this
// process: GSettings on GIO's memory backend, kioslaverc in a folder of the test's own.
#include "core/platform/system_proxy.h"
#include "core/platform/in_memory_desktop.h"
#include "support/await_task.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

const QString kMode = QStringLiteral("org.gnome.system.proxy mode");
const QString kHttpHost = QStringLiteral("org.gnome.system.proxy.http host");

class SettingsSystemProxy : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(desktop.dir.isValid()); }

  bool isProxyEnabled() { return test::await(utils.isProxyEnabled()); }
  void disableProxy() { test::await(utils.disableProxy()); }
  DesktopValue gnome(const QString& key) {
    return test::await(desktop.backend(QStringLiteral("gsettings"))->readKey(key));
  }
  QByteArray kioslaverc() {
    QFile file(desktop.kioslaverc());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  void writeKioslaverc(const QByteArray& text) {
    QFile file(desktop.kioslaverc());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }

  test::InMemoryDesktop desktop;
  DesktopProxyUtils utils{desktop.tools()};
};

TEST_F(SettingsSystemProxy, AFailedCheckPrintsTheCheckErrorAndAnswersOff) {
  desktop.set(QStringLiteral("gsettings"), {{kMode, QStringLiteral("'none'")}});
  ASSERT_TRUE(QDir().mkdir(desktop.kioslaverc()));  // a folder: it cannot be read
  ::testing::internal::CaptureStdout();
  const bool enabled = isProxyEnabled();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(enabled);
  EXPECT_EQ(out.rfind("[Proxy] Check error: cannot read " + desktop.kioslaverc().toStdString(), 0),
            0u)
      << out;
}

// Only the mode changes, and only a manual one: the rest of the user's setting and of KDE's file
// stays byte for byte.
TEST_F(SettingsSystemProxy, DisablingSwitchesAManualProxyToNoneAndLeavesTheRest) {
  desktop.set(QStringLiteral("gsettings"),
              {{kMode, QStringLiteral("'manual'")}, {kHttpHost, QStringLiteral("'proxy.test'")}});
  const QByteArray rc =
      "[Proxy Settings]\nProxyType=1\nhttpProxy=http://proxy.test 3128\n\n[UserAgent]\nAgent=x\n";
  writeKioslaverc(rc);
  ASSERT_TRUE(isProxyEnabled());
  disableProxy();
  EXPECT_FALSE(isProxyEnabled());
  EXPECT_EQ(gnome(kMode), QStringLiteral("'none'"));
  EXPECT_EQ(gnome(kHttpHost), QStringLiteral("'proxy.test'"));
  EXPECT_EQ(kioslaverc(), QByteArray(rc).replace("ProxyType=1", "ProxyType=0"));

  // Automatic configuration is not the switch: read, never written.
  desktop.set(QStringLiteral("gsettings"), {{kMode, QStringLiteral("'auto'")}});
  const QByteArray automatic = "[Proxy Settings]\nProxyType=2\n";
  writeKioslaverc(automatic);
  EXPECT_FALSE(isProxyEnabled());
  disableProxy();
  EXPECT_EQ(gnome(kMode), QStringLiteral("'auto'"));
  EXPECT_EQ(kioslaverc(), automatic);

  QFile::remove(desktop.kioslaverc());
  ASSERT_TRUE(QDir().mkdir(desktop.kioslaverc()));
  ::testing::internal::CaptureStdout();
  EXPECT_NO_THROW(disableProxy());  // the failure is printed only
  EXPECT_EQ(
      ::testing::internal::GetCapturedStdout().rfind("[Proxy] Disable error: cannot read ", 0), 0u);
}

// A key the user never set is reset, not written with the default's value; a value the key
// cannot hold is refused.
TEST_F(SettingsSystemProxy, GSettingsKeysAtTheirDefaultHaveNoValueAndAreResetToIt) {
  const auto gsettings = desktop.backend(QStringLiteral("gsettings"));
  desktop.set(QStringLiteral("gsettings"), {{kHttpHost, std::nullopt}});
  EXPECT_EQ(gnome(kHttpHost), std::nullopt);
  EXPECT_EQ(test::await(gsettings->readMode()), QStringLiteral("'none'"));  // the default

  desktop.set(QStringLiteral("gsettings"), {{kHttpHost, QStringLiteral("'127.0.0.1'")}});
  EXPECT_EQ(gnome(kHttpHost), QStringLiteral("'127.0.0.1'"));
  desktop.set(QStringLiteral("gsettings"), {{kHttpHost, std::nullopt}});
  EXPECT_EQ(gnome(kHttpHost), std::nullopt);

  for (const QString& wrong : {QStringLiteral("'sometimes'"), QStringLiteral("not a value")})
    EXPECT_THROW(test::await(gsettings->writeAll({{kMode, wrong}}, true)), DesktopProxyError)
        << wrong.toStdString();
  EXPECT_EQ(test::await(gsettings->readMode()), QStringLiteral("'none'"));
}

}  // namespace
}  // namespace velmorin
