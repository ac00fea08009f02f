#include "bootstrap/presentation/boot_gate_preview.h"
#include "core/widget/presentation/component_gallery.h"
#include "features/app/presentation/shell_preview.h"
#include "features/per_app_proxy/presentation/per_app_proxy_preview.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

#include "core/state/presentation/view_model.h"
#include "features/auto_start/data/relaunch.h"
#include "features/intro/presentation/intro_preview.h"
#include "features/shortcut/data/deep_link_service.h"
#include "features/shortcut/data/link_channel.h"
#include "features/shortcut/data/url_scheme_registration.h"

Q_IMPORT_QML_PLUGIN(VelmorinPlugin)

int main(int argc, char* argv[]) {
  velmorin::waitIfRelaunched(argc, argv);
  QApplication app(argc, argv);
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
  // A failing registration only means that links do not reach the client.
  velmorin::ProcessCommandRunner commandRunner;
  velmorin::registerUrlScheme(QCoreApplication::applicationFilePath(), velmorin::userDataHome(),
                              commandRunner);

  // The one state container of the run; declared first so that it outlives the views.
  velmorin::ProviderContainer container({velmorin::urlSchemePlatformProvider.overrideWithValue(
      std::make_shared<velmorin::LinuxUrlScheme>(arguments, &linkChannel))});
  QQmlApplicationEngine engine;
  velmorin::installProviderContainer(engine, container);
  QObject::connect(
      &engine, &QQmlApplicationEngine::objectCreationFailed, &app,
      [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
  // Debug switch: VELMORIN_GALLERY=1 (or a theme mode: light, dark, black, system) shows the
  // component gallery instead of the application.
  if (const QString gallery = qEnvironmentVariable("VELMORIN_GALLERY"); !gallery.isEmpty()) {
    return velmorin::showComponentGallery(engine, gallery) ? QApplication::exec() : 1;
  }
  // Debug switch: VELMORIN_BOOT_PREVIEW=proxy, nointernet, stages or fatal (optionally ":" and a
  // theme mode) shows the boot gate with stand-ins for the network, the proxy and the backend.
  if (const QString preview = qEnvironmentVariable("VELMORIN_BOOT_PREVIEW"); !preview.isEmpty()) {
    return velmorin::showBootGatePreview(engine, preview) ? QApplication::exec() : 1;
  }
  // Debug switch: VELMORIN_SHELL=en (or another language code) shows the application shell
  // without the boot gate, on a throw-away preference store.
  if (const QString shell = qEnvironmentVariable("VELMORIN_SHELL"); !shell.isEmpty()) {
    return velmorin::showShellPreview(engine, shell) ? QApplication::exec() : 1;
  }
  // Debug switch: VELMORIN_PAGE=per-app-proxy shows the per-app routing page alone.
  if (qEnvironmentVariable("VELMORIN_PAGE") == QLatin1String("per-app-proxy"))
    return velmorin::showPerAppProxyPreview(engine, container) ? QApplication::exec() : 1;
  // Debug switch: VELMORIN_INTRO=1 shows the first-run intro alone.
  if (qEnvironmentVariableIsSet("VELMORIN_INTRO")) {
    velmorin::showIntroPreview(engine, container);
    return QApplication::exec();
  }
  engine.load(QUrl(QStringLiteral("qrc:/Velmorin/features/app/presentation/StartupWindow.qml")));
  return QApplication::exec();
}
