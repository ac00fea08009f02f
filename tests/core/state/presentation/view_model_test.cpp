#include "core/state/presentation/demo_counter_view_model.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

using namespace velmorin;

namespace {

// Collects every warning (QML's included) while alive.
class WarningCollector {
 public:
  WarningCollector() {
    instance_ = this;
    previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
      if (type != QtDebugMsg && type != QtInfoMsg) instance_->warnings << msg;
    });
  }
  ~WarningCollector() {
    qInstallMessageHandler(previous_);
    instance_ = nullptr;
  }
  QStringList warnings;

 private:
  static inline WarningCollector* instance_ = nullptr;
  QtMessageHandler previous_;
};

TEST(FrameworkQmlViewModel, PageBindsToItsProviderAndClosingItReleasesIt) {
  WarningCollector collector;
  ProviderContainer container;
  {
    QQmlApplicationEngine engine;
    installProviderContainer(engine, container);
    engine.loadData(R"(
      import QtQuick
      import QtQuick.Window
      Window {
        width: 320; height: 240; visible: true
        Loader {
          objectName: "pageLoader"
          anchors.fill: parent
          source: "qrc:/Velmorin/core/state/presentation/DemoCounterPage.qml"
        }
      })");
    ASSERT_EQ(engine.rootObjects().size(), 1);
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* label = window->findChild<QObject*>("countLabel");
    auto* button = window->findChild<QQuickItem*>("incrementButton");
    auto* loader = window->findChild<QObject*>("pageLoader");
    ASSERT_TRUE(label && button && loader);
    EXPECT_TRUE(container.exists(demoCounterProvider));
    EXPECT_EQ(label->property("text").toString(), "0");

    const QPoint centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
    QTest::mouseClick(window, Qt::LeftButton, {}, centre);
    QTest::mouseClick(window, Qt::LeftButton, {}, centre);
    EXPECT_EQ(container.read(demoCounterProvider), 2);
    EXPECT_EQ(label->property("text").toString(), "2");

    loader->setProperty("active", false);  // the page goes, and its view model with it
    EXPECT_TRUE(QTest::qWaitFor([&] { return !container.exists(demoCounterProvider); }, 2000));
  }
  EXPECT_TRUE(collector.warnings.isEmpty()) << collector.warnings.join('\n').toStdString();
}

TEST(FrameworkQmlViewModel, ViewModelMadeInCppBindsThroughAttach) {
  ProviderContainer container;
  auto vm = std::make_unique<DemoCounterViewModel>();
  vm->attach(container);
  vm->increment();
  EXPECT_EQ(vm->count(), 1);
  vm.reset();
  QCoreApplication::sendPostedEvents();
  EXPECT_FALSE(container.exists(demoCounterProvider));
}

}  // namespace
