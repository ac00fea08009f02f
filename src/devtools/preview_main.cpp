// The development executable: shows one piece of the client alone (VELMORIN_PREVIEW, see
// devtools/presentation/developer_preview.h). It is built with the tests and is no part of the
// product: the client's executable carries none of this code.
#include "bootstrap/entry_routine.h"
#include "core/directories/private_files.h"
#include "core/state/presentation/view_model.h"
#include "core/state/provider_container.h"
#include "devtools/presentation/developer_preview.h"
#include "features/desktop/data/relaunch.h"
#include "features/shortcut/data/deep_link_service.h"

#include <QtQml/qqmlextensionplugin.h>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QTextStream>

Q_IMPORT_QML_PLUGIN(VelmorinPlugin)
Q_IMPORT_QML_PLUGIN(VelmorinPreviewPlugin)

int main(int argc, char* argv[]) {
  velmorin::restrictNewFileModes();
  velmorin::ClientApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("VelmorinVPN"));
  QApplication::setOrganizationName(QStringLiteral("VelmorinVPN"));
  QQuickStyle::setStyle(QStringLiteral("Material"));
  if (!velmorin::developerPreviewRequested()) {
    QTextStream(stderr) << "Set VELMORIN_PREVIEW to the piece to show: gallery[:theme], "
                           "boot:proxy|nointernet|stages|fatal[:theme], shell:<language>, intro, "
                           "per-app-proxy, chat, tv-login, account:<dialog>, or a route (/logs).\n";
    return 2;
  }
  // Declared before the engine: the container outlives the views.
  velmorin::ProviderContainer container(
      std::vector<velmorin::Override>{velmorin::urlSchemePlatformProvider.overrideWithValue(
          std::make_shared<velmorin::CommandLineUrlScheme>(QCoreApplication::arguments(),
                                                           nullptr))});
  QQmlApplicationEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/"));  // where `import Velmorin` finds the app's module
  QObject::connect(
      &engine, &QQmlApplicationEngine::objectCreationFailed, &app,
      [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
  velmorin::installProviderContainer(engine, container);
  return velmorin::runDeveloperPreview(engine, container).value_or(1);
}
