#include <QApplication>
#include <QQmlApplicationEngine>
#include <QtQml/qqmlextensionplugin.h>

#include "core/state/presentation/view_model.h"

Q_IMPORT_QML_PLUGIN(VelmorinPlugin)

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("VelmorinVPN"));
  QApplication::setOrganizationName(QStringLiteral("VelmorinVPN"));

  // The one state container of the run; declared first so that it outlives the views.
  velmorin::ProviderContainer container;
  QQmlApplicationEngine engine;
  velmorin::installProviderContainer(engine, container);
  QObject::connect(
      &engine, &QQmlApplicationEngine::objectCreationFailed, &app,
      [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
  engine.load(QUrl(QStringLiteral("qrc:/Velmorin/features/app/presentation/StartupWindow.qml")));
  return QApplication::exec();
}
