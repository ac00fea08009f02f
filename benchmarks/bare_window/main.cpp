// The smallest Qt Quick Controls window with the client's style and start size (main.qml): the
// yardstick for start-up time and idle memory in benchmarks/startup_footprint.py. The size
// matters to memory: the window's buffers grow with its pixels.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>

int main(int argc, char* argv[]) {
  QGuiApplication app(argc, argv);
  QQuickStyle::setStyle(QStringLiteral("Material"));
  QQmlApplicationEngine engine(QUrl(QStringLiteral("qrc:/bare/main.qml")));
  return engine.rootObjects().isEmpty() ? 1 : QGuiApplication::exec();
}
