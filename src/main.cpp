#include "bootstrap/entry_routine.h"
#include "bootstrap/presentation/boot_gate_host.h"
#include "bootstrap/presentation/boot_gate_preview.h"
#include "core/appwrite/secure_auth_storage.h"
#include "core/localization/boot_translations.h"
#include "core/logger/logger.h"
#include "core/logger/logger_controller.h"
#include "core/platform/private_files.h"
#include "core/widget/presentation/component_gallery.h"
#include "core/router/presentation/route_preview.h"
#include "features/app/presentation/shell_preview.h"
#include "features/intro/presentation/intro_preview.h"
#include "features/per_app_proxy/presentation/per_app_proxy_preview.h"

#include <QElapsedTimer>

#include <algorithm>
#include <iterator>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

#include "core/state/presentation/view_model.h"
#include "features/auto_start/data/relaunch.h"
#include "features/shortcut/data/deep_link_service.h"
#include "features/shortcut/data/link_channel.h"
#include "features/shortcut/data/url_scheme_registration.h"

Q_IMPORT_QML_PLUGIN(VelmorinPlugin)

namespace {

/// The developer switches: the component gallery, the boot gate's screens with stand-ins, the
/// shell, one route or the per-application page on its own. Nothing when none is set.
const char* const kDeveloperSwitches[] = {"VELMORIN_GALLERY", "VELMORIN_BOOT_PREVIEW", "VELMORIN_SHELL",
                                          "VELMORIN_PREVIEW", "VELMORIN_PAGE", "VELMORIN_INTRO"};

std::optional<int> runDeveloperSwitch(QQmlApplicationEngine& engine, velmorin::ProviderContainer& container) {
  // VELMORIN_GALLERY=1 (or a theme mode: light, dark, black, system) shows the component gallery.
  if (const QString gallery = qEnvironmentVariable("VELMORIN_GALLERY"); !gallery.isEmpty())
    return velmorin::showComponentGallery(engine, gallery) ? QApplication::exec() : 1;
  // VELMORIN_BOOT_PREVIEW=proxy, nointernet, stages or fatal (optionally ":" and a theme mode)
  // shows the boot gate with stand-ins for the network, the proxy and the backend.
  if (const QString preview = qEnvironmentVariable("VELMORIN_BOOT_PREVIEW"); !preview.isEmpty())
    return velmorin::showBootGatePreview(engine, preview) ? QApplication::exec() : 1;
  // VELMORIN_SHELL=en (or another language code) shows the application shell without the boot
  // gate, on a throw-away preference store.
  if (const QString shell = qEnvironmentVariable("VELMORIN_SHELL"); !shell.isEmpty())
    return velmorin::showShellPreview(engine, shell) ? QApplication::exec() : 1;
  // VELMORIN_PREVIEW=<location> ("/settings/vpn-exceptions") shows that route's page in a bare
  // window, without the shell.
  if (const QString location = qEnvironmentVariable("VELMORIN_PREVIEW"); !location.isEmpty())
    return velmorin::showRoutePreview(engine, location) ? QApplication::exec() : 1;
  // VELMORIN_PAGE=per-app-proxy shows the per-app routing page alone.
  if (qEnvironmentVariable("VELMORIN_PAGE") == QLatin1String("per-app-proxy"))
    return velmorin::showPerAppProxyPreview(engine, container) ? QApplication::exec() : 1;
  // VELMORIN_INTRO=1 shows the first-run intro alone.
  if (qEnvironmentVariableIsSet("VELMORIN_INTRO")) {
    velmorin::showIntroPreview(engine, container);
    return QApplication::exec();
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char* argv[]) {
  QElapsedTimer sinceStart;
  sinceStart.start();
  velmorin::restrictNewFileModes();
  velmorin::waitIfRelaunched(argc, argv);
  velmorin::ClientApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("VelmorinVPN"));
  QApplication::setOrganizationName(QStringLiteral("VelmorinVPN"));
  QQuickStyle::setStyle(QStringLiteral("Material"));

  // One client per user: a second start hands its link to the running one and exits.
  const QStringList arguments = QCoreApplication::arguments();
  const QString linkChannelName = velmorin::LinkChannel::defaultName();
  if (velmorin::handOverLink(linkChannelName, velmorin::linkArgument(arguments).value_or(QString())))
    return 0;
  velmorin::LinkChannel linkChannel(linkChannelName);
  linkChannel.listen();

  // Declared before the engine: the containers outlive the views.
  std::unique_ptr<velmorin::ProviderContainer> previewContainer;
  std::unique_ptr<velmorin::BootGateHost> host;
  QQmlApplicationEngine engine;
  QObject::connect(
      &engine, &QQmlApplicationEngine::objectCreationFailed, &app,
      [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);

  if (std::any_of(std::begin(kDeveloperSwitches), std::end(kDeveloperSwitches),
                  [](const char* name) { return qEnvironmentVariableIsSet(name); })) {
    previewContainer = std::make_unique<velmorin::ProviderContainer>(
        std::vector<velmorin::Override>{velmorin::urlSchemePlatformProvider.overrideWithValue(
            std::make_shared<velmorin::LinuxUrlScheme>(arguments, &linkChannel))});
    velmorin::installProviderContainer(engine, *previewContainer);
    if (const std::optional<int> code = runDeveloperSwitch(engine, *previewContainer)) return *code;
  }

  velmorin::ProcessCommandRunner commandRunner;
  velmorin::EntrySteps steps;
  steps.holdFirstFrame = [] {};  // no window exists before the gate's; it is held when created
  steps.registerUrlScheme = [&commandRunner]() -> QCoro::Task<> {
    // A failing registration only means that links do not reach the client.
    velmorin::registerUrlScheme(QCoreApplication::applicationFilePath(), velmorin::userDataHome(),
                                commandRunner);
    co_return;
  };
  steps.preInitLogging = [] { velmorin::LoggerController::preInit(); };
  steps.installAuthStorage = [] { return velmorin::SecureAuthStorage::install(); };
  steps.routeErrors = [] { velmorin::ClientApplication::routeErrorsToLog(); };
  steps.loadThemeMode = [] { return velmorin::loadSavedThemeMode(); };
  steps.initBootTranslations = [] { return velmorin::initBootTranslations(); };
  steps.showGate = [&](velmorin::AppThemeMode themeMode, std::function<void()> firstFrameBuilt) {
    host = std::make_unique<velmorin::BootGateHost>(std::vector<velmorin::Override>{
        velmorin::urlSchemePlatformProvider.overrideWithValue(
            std::make_shared<velmorin::LinuxUrlScheme>(arguments, &linkChannel))});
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
  auto entry = velmorin::lazyBootstrap(std::move(steps));
  (void)entry;  // runs on the event loop; returns once the gate is shown
  return QApplication::exec();
}
