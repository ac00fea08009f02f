#include "bootstrap/entry_routine.h"
#include "bootstrap/presentation/boot_gate_host.h"
#include "core/appwrite/secure_auth_storage.h"
#include "core/async/fire_and_forget.h"
#include "core/directories/private_files.h"
#include "core/localization/boot_translations.h"
#include "core/logger/logger.h"
#include "core/logger/logger_controller.h"
#include "core/platform/allocator_tuning.h"
#include "core/platform/emoji_fallback.h"
#include "core/platform/quit_signals.h"
#include "core/platform/thread_locals.h"
#include "core/widget/keyboard_activation.h"

#include <QElapsedTimer>
#include <QFont>
#include <QIcon>

#include <cstdio>

#include <QtQml/qqmlextensionplugin.h>
#include <QQmlApplicationEngine>
#include <QQuickStyle>

#include "core/state/presentation/view_model.h"
#ifdef VELMORIN_INSPECTOR
#include "devtools/inspector/inspector.h"
#endif
#include "features/desktop/data/relaunch.h"
#include "features/shortcut/data/deep_link_service.h"
#include "features/shortcut/data/link_channel.h"
#include "features/shortcut/data/url_scheme_registration.h"

Q_IMPORT_QML_PLUGIN(VelmorinPlugin)

int main(int argc, char* argv[]) {
  velmorin::orderThreadLocalDestructors();  // before anything touches a thread_local
  QElapsedTimer sinceStart;
  sinceStart.start();
  velmorin::tuneAllocatorForIdle();
  // The scene graph's texture atlas for small images grows to the window's size rounded up to
  // a power of two (1024 x 1024, 4 MB, for the start size); the icons fill a fraction of the
  // smallest atlas. Larger images get textures of their own as before.
  if (!qEnvironmentVariableIsSet("QSG_ATLAS_WIDTH") &&
      !qEnvironmentVariableIsSet("QSG_ATLAS_HEIGHT")) {
    qputenv("QSG_ATLAS_WIDTH", "512");
    qputenv("QSG_ATLAS_HEIGHT", "512");
  }
  velmorin::restrictNewFileModes();
  velmorin::waitIfRelaunched(argc, argv);
  velmorin::ClientApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("VelmorinVPN"));
  QApplication::setOrganizationName(QStringLiteral("VelmorinVPN"));
  // Every window's icon: its title bar, taskbar button and task switcher entry.
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/Velmorin/assets/images/app_icon.ico")));
  QQuickStyle::setStyle(QStringLiteral("Material"));
  // Before the first text: emoji in colour in every text of the application's font.
  velmorin::preferColourEmoji(QGuiApplication::font().family());
  velmorin::KeyboardActivation keyboardActivation;
  app.installEventFilter(&keyboardActivation);

  // One client per user: a second start hands its link to the running one, which comes to the
  // front, and exits; it fails when the running one did not take the link.
  const QStringList arguments = QCoreApplication::arguments();
  const QString linkChannelName = velmorin::LinkChannel::defaultName();
  switch (velmorin::handOverLink(linkChannelName,
                                 velmorin::linkArgument(arguments).value_or(QString()))) {
    case velmorin::HandOver::taken:
      std::fputs("VelmorinVPN already runs: handed over to it\n", stderr);
      return 0;
    case velmorin::HandOver::refused:
      std::fputs("VelmorinVPN already runs and did not take the link\n", stderr);
      return 1;
    case velmorin::HandOver::noClient:
      break;
  }
  velmorin::LinkChannel linkChannel(linkChannelName);
  linkChannel.listen();
#ifdef VELMORIN_INSPECTOR
  velmorin::inspector::startIfRequested();  // the running client only, not a start that hands over
#endif

  // Declared before the engine: the container outlives the views.
  std::unique_ptr<velmorin::BootGateHost> host;
  // A session's end, `kill` or Ctrl+C quit as Quit from the tray does; a session's end that
  // does not wait (Windows) gives the desktop proxy back first.
  velmorin::QuitSignals quitSignals([&host](int signal) {
    velmorin::Logger::app().info(QStringLiteral("Quitting on signal %1").arg(signal));
    if (host)
      host->quit();
    else
      QCoreApplication::quit();
  });
  quitSignals.setSessionEndStep([&host] {
    velmorin::Logger::app().info(QStringLiteral("The session ends: giving the system proxy back"));
    if (host) host->giveProxyBackNow();
  });
  QObject::connect(&linkChannel, &velmorin::LinkChannel::wakeRequested, &app, [&host] {
    if (host) host->raiseWindow();
  });
  QQmlApplicationEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/"));  // where `import Velmorin` finds the app's module
  QObject::connect(
      &engine, &QQmlApplicationEngine::objectCreationFailed, &app,
      [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);

  velmorin::ProcessCommandRunner commandRunner;
  velmorin::EntrySteps steps;
  steps.holdFirstFrame = [] {};  // no window exists before the gate's; it is held when created
  steps.registerUrlScheme = [&commandRunner]() -> QCoro::Task<> {
    // A failing registration only means that links do not reach the client.
    velmorin::registerUrlScheme(QCoreApplication::applicationFilePath(),
                                velmorin::userUrlSchemeLocation(), commandRunner);
    co_return;
  };
  steps.preInitLogging = [] { velmorin::LoggerController::preInit(); };
  steps.installAuthStorage = [] { return velmorin::SecureAuthStorage::install(); };
  steps.routeErrors = [] { velmorin::ClientApplication::routeErrorsToLog(); };
  steps.loadThemeMode = [] { return velmorin::loadSavedThemeMode(); };
  steps.initBootTranslations = [] { return velmorin::initBootTranslations(); };
  steps.showGate = [&](velmorin::AppThemeMode themeMode, std::function<void()> firstFrameBuilt) {
    host = std::make_unique<velmorin::BootGateHost>(
        std::vector<velmorin::Override>{velmorin::urlSchemePlatformProvider.overrideWithValue(
            std::make_shared<velmorin::CommandLineUrlScheme>(arguments, &linkChannel))});
    if (!host->show(engine, themeMode, [firstFrameBuilt, &sinceStart] {
          velmorin::Logger::bootstrap().info(
              QStringLiteral("First frame of the boot gate after %1 ms").arg(sinceStart.elapsed()));
          firstFrameBuilt();
        }))
      QCoreApplication::exit(1);
  };
  steps.releaseFirstFrame = [&host] {
    if (host) host->releaseFirstFrame();
  };
  // Runs on the event loop; returns once the gate is shown.
  velmorin::fireAndForget(velmorin::lazyBootstrap(std::move(steps)));
  return QApplication::exec();
}
