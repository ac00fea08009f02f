#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "core/platform/thread_locals.h"

// A build limited to labels without QML views (CI's sanitizer run) leaves the module out, and
// one without a test of the developer previews leaves their module out.
#ifdef VELMORIN_TESTS_WITH_QML
#include <QtQml/qqmlextensionplugin.h>
Q_IMPORT_QML_PLUGIN(VelmorinPlugin)
#ifdef VELMORIN_TESTS_WITH_PREVIEW
Q_IMPORT_QML_PLUGIN(VelmorinPreviewPlugin)
#endif
#endif

int main(int argc, char** argv) {
  velmorin::orderThreadLocalDestructors();  // as the client does, before any thread_local
  // Test discovery runs this binary without CTest's environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The offscreen platform reads fonts from one folder where there is no fontconfig (Windows).
  // Wine hands no QT_ variable to its programs, so the folder comes under a name of our own.
  if (qEnvironmentVariableIsEmpty("QT_QPA_FONTDIR") &&
      !qEnvironmentVariableIsEmpty("VELMORIN_TEST_FONT_DIR"))
    qputenv("QT_QPA_FONTDIR", qgetenv("VELMORIN_TEST_FONT_DIR"));
  // A private runtime folder per run; the user's own folders are never touched by tests.
  QTemporaryDir runtimeDir;
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    QFile::setPermissions(runtimeDir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toUtf8());
  }
  // Programs the client starts (the desktop's proxy tools among them) get a private config folder
  // and no session bus: a test never changes the user's desktop settings. Tests that need a
  // desktop start their own.
  QTemporaryDir configDir;
  qputenv("XDG_CONFIG_HOME", configDir.path().toUtf8());
  qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  QStandardPaths::setTestModeEnabled(true);

  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("VelmorinTests"));
  QApplication::setApplicationName(QStringLiteral("velmorinvpn-tests"));
  const int result = RUN_ALL_TESTS();
  // What the last test handed to deleteLater goes while the application still exists: a network
  // manager left waiting keeps its HTTP thread running, and an event reaching that thread while
  // the application is destroyed ends the process.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return result;
}
