#include "boot_gate_test_support.h"

#include "support/qml_page.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace velmorin {
namespace {

using namespace std::chrono_literals;

/// The boot gate's window bound to a fixture's gate.
class GateWindow {
 public:
  explicit GateWindow(BootstrapGate& gate) {
    engine_.addImportPath(QStringLiteral("qrc:/"));  // the app's module, as main sets it
    engine_.setInitialProperties({{QStringLiteral("gate"), QVariant::fromValue<QObject*>(&gate)}});
    engine_.load(
        QUrl(QStringLiteral("qrc:/Velmorin/bootstrap/presentation/BootstrapGateWindow.qml")));
    if (!engine_.rootObjects().isEmpty())
      window_ = qobject_cast<QQuickWindow*>(engine_.rootObjects().constFirst());
    if (window_) (void)QTest::qWaitForWindowExposed(window_);
  }
  QQuickWindow* window() const { return window_; }
  template <typename T = QQuickItem>
  T* find(const QString& name) const {
    return window_ ? window_->findChild<T*>(name) : nullptr;
  }
  bool shows(const QString& name) const {
    auto* item = find(name);
    return item && item->isVisible();
  }
  void click(const QString& name) {
    auto* item = find(name);
    ASSERT_TRUE(item) << name.toStdString();
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window_, Qt::LeftButton, {}, centre.toPoint());
  }
  void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
  }

 private:
  QQmlApplicationEngine engine_;
  QQuickWindow* window_ = nullptr;
};

TEST(BootGateScreens, TheProxyQuestionWaitsForTheDesktopsAnswer) {
  boot_test::GateFixture f;
  f.proxy->answerLater.emplace();
  f.start();
  GateWindow w(f.gate);
  ASSERT_TRUE(w.window());
  w.settle();
  EXPECT_FALSE(w.shows(QStringLiteral("proxyDetectedBlock")));
  EXPECT_FALSE(w.shows(QStringLiteral("skipOfflineButton")));

  f.proxy->answerLater->complete(true);
  f.settle();
  w.settle();
  EXPECT_TRUE(w.shows(QStringLiteral("proxyDetectedBlock")));
}

TEST(BootGateScreens, SkipOfflineShowsOnlyWhileConnecting) {
  test::WarningCollector warnings;
  boot_test::GateFixture f;
  f.proxy->enabled = true;
  f.net->answers.clear();
  f.start();
  GateWindow w(f.gate);
  ASSERT_TRUE(w.window());
  EXPECT_TRUE(w.shows(QStringLiteral("proxyDetectedBlock")));
  EXPECT_FALSE(w.shows(QStringLiteral("skipOfflineButton")));

  w.click(QStringLiteral("proxyKeepButton"));
  w.settle();
  EXPECT_EQ(f.gate.phase(), BootPhase::connecting);
  EXPECT_FALSE(w.shows(QStringLiteral("proxyDetectedBlock")));
  EXPECT_TRUE(w.shows(QStringLiteral("skipOfflineButton")));
  // Buttons keep their texts' case.
  EXPECT_EQ(
      w.find(QStringLiteral("skipOfflineButton"))->property("font").value<QFont>().capitalization(),
      QFont::MixedCase);

  f.clock.advance(11s);
  w.settle();
  EXPECT_TRUE(w.shows(QStringLiteral("noInternetBlock")));
  EXPECT_FALSE(w.shows(QStringLiteral("skipOfflineButton")));

  // Retry from the keyboard.
  w.find(QStringLiteral("noInternetRetryButton"))->forceActiveFocus();
  QTest::keyClick(w.window(), Qt::Key_Return);
  w.settle();
  EXPECT_EQ(f.gate.phase(), BootPhase::connecting);
  EXPECT_TRUE(w.shows(QStringLiteral("skipOfflineButton")));

  w.click(QStringLiteral("skipOfflineButton"));
  w.settle();
  EXPECT_TRUE(f.offline());
  EXPECT_EQ(f.gate.phase(), BootPhase::done);
  EXPECT_FALSE(w.shows(QStringLiteral("skipOfflineButton")));
  EXPECT_TRUE(warnings.warnings().isEmpty())
      << warnings.warnings().join(QLatin1Char('\n')).toStdString();
}

TEST(BootGateScreens, EscapeInTheClearConfirmationClearsNothing) {
  test::WarningCollector warnings;
  boot_test::GateFixture f({}, ScriptedAppwriteConnector::Outcome::fail);
  f.start();
  GateWindow w(f.gate);
  ASSERT_EQ(f.gate.phase(), BootPhase::netError);
  EXPECT_TRUE(w.shows(QStringLiteral("netErrorBlock")));
  // Rows 0 and 1 done, the three unused stages skipped.
  EXPECT_EQ(w.find<QObject>(QStringLiteral("rowCounter"))->property("text").toString(),
            QStringLiteral("5 / 19"));

  auto* dialog = w.find<QObject>(QStringLiteral("clearDataDialog"));
  ASSERT_TRUE(dialog);
  w.click(QStringLiteral("clearRestartButton"));
  ASSERT_TRUE(test::waitUntil([&] { return dialog->property("opened").toBool(); }));
  QTest::keyClick(w.window(), Qt::Key_Escape);
  ASSERT_TRUE(test::waitUntil([&] { return !dialog->property("visible").toBool(); }));
  EXPECT_EQ(f.clearCalls, 0);

  w.click(QStringLiteral("clearRestartButton"));
  ASSERT_TRUE(test::waitUntil([&] { return dialog->property("opened").toBool(); }));
  w.click(QStringLiteral("clearDialogClear"));
  EXPECT_EQ(f.clearCalls, 1);

  w.window()->close();  // closing the boot window ends the client
  EXPECT_EQ(f.quitCalls, 1);
  EXPECT_TRUE(warnings.warnings().isEmpty())
      << warnings.warnings().join(QLatin1Char('\n')).toStdString();
}

TEST(BootGateScreens, FatalScreenOffersRetryAndLaunchAsIs) {
  test::WarningCollector warnings;
  boot_test::GateFixture f;
  f.start();
  f.gate.failBooting(QStringLiteral("engine library missing"));
  GateWindow w(f.gate);
  EXPECT_EQ(w.find<QObject>(QStringLiteral("fatalMessage"))->property("text").toString(),
            QStringLiteral("engine library missing"));
  w.click(QStringLiteral("fatalRetryButton"));
  w.settle();
  EXPECT_EQ(f.stepRuns, 2);
  EXPECT_EQ(f.gate.phase(), BootPhase::done);
  EXPECT_TRUE(warnings.warnings().isEmpty())
      << warnings.warnings().join(QLatin1Char('\n')).toStdString();
}

}  // namespace
}  // namespace velmorin
