// The window control on the shell's real QML window (label "shell": it needs the QML module).
#include "features/desktop/notifier/window_notifier.h"

#include "core/preferences/preferences.h"
#include "desktop_test_support.h"
#include "support/qml_page.h"

#include <QFile>
#include <QQuickWindow>
#include <QTemporaryDir>

namespace velmorin::desktop_test {
namespace {

using ShellWindowWrapper = DesktopFixture;

// The real window control on a QML window: the close button no longer closes it, and with
// "quit_on_close" off the window is hidden.
TEST_F(ShellWindowWrapper, MakesTheCloseButtonHideTheWindow) {
  // A container of its own, with the real window control in place of the fixture's fake.
  const QString folder = dir.path();
  ProviderContainer real({sharedPreferencesProvider.overrideWith(
                              [folder](Ref) { return loadSharedPreferences(folder); }),
                          systemTrayPlatformProvider.overrideWithValue(tray),
                          connectionControlProvider.overrideWithValue(connection)});
  run(real.future(sharedPreferencesProvider));
  ASSERT_TRUE(run(real.notifier(Preferences::quitOnClose).update(false)));

  QTemporaryDir qmlDir;
  const QString file = qmlDir.filePath(QStringLiteral("Wrapped.qml"));
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("import QtQuick\nimport Velmorin\nWindowWrapper { objectName: \"wrapper\" }\n");
  }
  test::QmlPage page(real, QUrl::fromLocalFile(file).toString());
  ASSERT_TRUE(page.isLoaded());
  QQuickWindow* w = page.window();
  run(real.future(windowNotifierProvider));
  EXPECT_EQ(w->minimumSize(), QSize(368, 568));
  EXPECT_EQ(w->size(), QSize(868, 668));

  w->show();
  w->close();
  EXPECT_FALSE(w->isVisible());
  EXPECT_NE(w->handle(), nullptr);  // hidden, not closed for good
  run(real.notifier(windowNotifierProvider).open());
  EXPECT_TRUE(w->isVisible());
  page.close();
  QStringList warnings = page.warnings();
  warnings.removeAll(QStringLiteral("This plugin does not support raise()"));  // offscreen only
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

}  // namespace
}  // namespace velmorin::desktop_test
