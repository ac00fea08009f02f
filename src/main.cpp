#include "core/widget/presentation/component_gallery.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

#include "core/state/presentation/view_model.h"
#include "features/intro/presentation/intro_preview.h"
#include "features/shortcut/data/deep_link_service.h"
#include "features/shortcut/data/link_channel.h"
#include "features/shortcut/data/url_scheme_registration.h"

Q_IMPORT_QML_PLUGIN(VelmorinPlugin)

int main(int argc, char* argv[]) {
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
  // Debug switch: VELMORIN_INTRO=1 shows the first-run intro alone.
  if (qEnvironmentVariableIsSet("VELMORIN_INTRO")) {
    velmorin::showIntroPreview(engine, container);
    return QApplication::exec();
  }
  engine.load(QUrl(QStringLiteral("qrc:/Velmorin/features/app/presentation/StartupWindow.qml")));
  return QApplication::exec();
}
