#pragma once

#include "support/warning_collector.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>

#include <memory>

class QQmlApplicationEngine;

namespace velmorin {
class ProviderContainer;
}

namespace velmorin::test {

/// One QML page loaded offscreen in a window of its own, its view models bound to `container`:
///
///   test::QmlPage page(container, "qrc:/Velmorin/features/home/presentation/HomePage.qml");
///   ASSERT_TRUE(page.isLoaded());
///   page.click("connectButton");
///   EXPECT_EQ(page.find("statusLabel")->property("text"), "Connected");
///   page.close();                                     // as navigating away does
///   EXPECT_TRUE(page.warnings().isEmpty()) << page.warnings().join('\n').toStdString();
class QmlPage {
 public:
  QmlPage(ProviderContainer& container, const QString& pageUrl, QSize size = {480, 640});
  ~QmlPage();

  bool isLoaded() const;
  QQuickWindow* window() const { return window_; }
  /// The object named `objectName` on the page, or nullptr.
  template <typename T = QObject>
  T* find(const QString& objectName) const {
    return window_ ? window_->findChild<T*>(objectName) : nullptr;
  }
  /// Clicks the centre of the item named `objectName`; false when there is none.
  bool click(const QString& objectName);
  /// Unloads the page and runs the deletions and disposals that follow.
  void close();
  /// Warnings since the page was created (including loading it).
  QStringList warnings() const { return collector_.warnings(); }

 private:
  WarningCollector collector_;
  std::unique_ptr<QQmlApplicationEngine> engine_;
  QPointer<QQuickWindow> window_;
};

}  // namespace velmorin::test
