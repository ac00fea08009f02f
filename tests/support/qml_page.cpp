#include "support/qml_page.h"

#include "support/wait.h"

#include "core/state/presentation/view_model.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTest>

namespace velmorin::test {

QmlPage::QmlPage(ProviderContainer& container, const QString& pageUrl, QSize size)
    : engine_(std::make_unique<QQmlApplicationEngine>()) {
  installProviderContainer(*engine_, container);
  // The module's QML types are found through its qmldir at qrc:/Velmorin/.
  engine_->addImportPath(QStringLiteral("qrc:/"));
  const QString shell = QStringLiteral(R"(
      import QtQuick
      import QtQuick.Window
      Window {
        width: %1; height: %2; visible: true
        Loader { objectName: "pageLoader"; anchors.fill: parent; source: "%3" }
      })")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(pageUrl);
  engine_->loadData(shell.toUtf8());
  if (!engine_->rootObjects().isEmpty())
    window_ = qobject_cast<QQuickWindow*>(engine_->rootObjects().constFirst());
  if (window_) (void)QTest::qWaitForWindowExposed(window_);
}

QmlPage::~QmlPage() {
  engine_.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::sendPostedEvents();
}

bool QmlPage::isLoaded() const {
  auto* loader = find("pageLoader");
  return loader && loader->property("status").toInt() == 1;  // Loader.Ready
}

bool QmlPage::click(const QString& objectName) {
  auto* item = find<QQuickItem>(objectName);
  if (!item) return false;
  const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  QTest::mouseClick(window_, Qt::LeftButton, {}, centre.toPoint());
  return true;
}

void QmlPage::close() {
  if (auto* loader = find("pageLoader")) loader->setProperty("active", false);
  // The container's disposals, and the waiters of what closed with the page (its dialogs).
  drainEvents();
}

}  // namespace velmorin::test
