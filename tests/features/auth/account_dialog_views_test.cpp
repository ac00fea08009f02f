// The account's two-button dialogs as drawn: the premium-expired notice and the profile's
// confirmations, opened through a window's dialog layer and answered with mouse and keys.
#include "core/app_info/app_info_provider.h"
#include "core/localization/translations.h"
#include "core/state/presentation/view_model.h"
#include "core/widget/dialog_host.h"
#include "core/widget/view_context.h"
#include "features/auth/widget/account_confirmation.h"
#include "features/auth/widget/premium_expired_dialog.h"
#include "support/qml_page.h"
#include "support/wait.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <vector>

namespace velmorin {
namespace {

class AccountDialogViews : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { QQuickStyle::setStyle(QStringLiteral("Material")); }

  void SetUp() override {
    installProviderContainer(engine_, container_);
    engine_.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine_);
    component.setData(R"(import QtQuick
import Velmorin
ThemedWindow { width: 640; height: 480; visible: true; AppOverlay { objectName: "overlay" } })",
                      QUrl(QStringLiteral("qrc:/test/AccountDialogViews.qml")));
    window_.reset(qobject_cast<QQuickWindow*>(component.create()));
    ASSERT_TRUE(window_) << component.errorString().toStdString();
    window_->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    context_ = qobject_cast<ViewContext*>(find("overlay")->property("context").value<QObject*>());
    ASSERT_TRUE(context_);
  }
  void TearDown() override {
    test::drainEvents();  // the waiters of the last answered dialog resume
    EXPECT_TRUE(warnings_.warnings().isEmpty()) << warnings_.warnings().join('\n').toStdString();
  }

  QQuickItem* find(const char* name) const {
    return window_->findChild<QQuickItem*>(QString::fromLatin1(name));
  }
  bool hasFocus(const char* name) const {
    QQuickItem* item = find(name);
    return item && item->hasActiveFocus();
  }
  // Waits until the open dialog is drawn and has given a button the focus.
  bool opened() {
    return test::waitUntil([&] { return hasFocus("dismissButton") || hasFocus("acceptButton"); });
  }
  void key(Qt::Key k) { QTest::keyClick(window_.get(), k); }

  test::WarningCollector warnings_;
  ProviderContainer container_{{environmentProvider.overrideWithValue(Environment::prod)}};
  QQmlEngine engine_;
  std::unique_ptr<QQuickWindow> window_;
  ViewContext* context_ = nullptr;
  std::vector<QCoro::Task<bool>> questions_;
  std::vector<QCoro::Task<int>> notices_;
};

TEST_F(AccountDialogViews, EachDialogKeepsItsIconFocusClosingAndAnswers) {
  const auto t = Translations::build();
  struct Dialog {
    const char* name;
    std::function<void()> open;
    QString title, dismissText, acceptText;
    bool icon;
    const char* focused;  // the button focused on opening
    bool pressOutsideCloses;
  };
  const std::vector<Dialog> dialogs = {
      {"premium expired",
       [&] {
         notices_.push_back(context_->dialogs().openCustom(PremiumExpiredDialog::kView,
                                                           t->premium().expiredDialogTitle(),
                                                           t->premium().expiredDialogMsg(), {}));
       },
       "Premium subscription expired", "Later", "Renew in Profile", true, "acceptButton", false},
      {"log-out question",
       [&] {
         questions_.push_back(
             AccountConfirmation{"Log out", "Sure?", "Cancel", "Log out", false}.ask(*context_));
       },
       "Log out", "Cancel", "Log out", false, "dismissButton", true},
      {"deletion question",
       [&] {
         questions_.push_back(AccountConfirmation{"Delete account?", "Gone for good.", "Cancel",
                                                  "Delete permanently", true}
                                  .ask(*context_));
       },
       "Delete account?", "Cancel", "Delete permanently", false, "dismissButton", true},
  };
  // How the dialog is answered, and the answer: the button's index, or -1 when closed without one.
  struct Way {
    const char* how;
    std::function<void()> act;
    std::function<int(const Dialog&)> expected;
  };
  const std::vector<Way> ways = {
      {"Enter on the focused button", [&] { key(Qt::Key_Return); },
       [](const Dialog& d) { return d.focused == std::string("acceptButton") ? 1 : 0; }},
      {"Left, then Enter",
       [&] {
         key(Qt::Key_Left);
         key(Qt::Key_Enter);
       },
       [](const Dialog&) { return 0; }},
      {"Right, then Enter",
       [&] {
         key(Qt::Key_Right);
         key(Qt::Key_Return);
       },
       [](const Dialog&) { return 1; }},
      {"clicking the text button",
       [&] { QMetaObject::invokeMethod(find("dismissButton"), "clicked"); },
       [](const Dialog&) { return 0; }},
      {"clicking the filled button",
       [&] { QMetaObject::invokeMethod(find("acceptButton"), "clicked"); },
       [](const Dialog&) { return 1; }},
      {"Escape", [&] { key(Qt::Key_Escape); },
       [](const Dialog&) { return DialogRequest::kDismissed; }},
      // The premium notice stays open (Escape then closes it); a question closes.
      {"a press outside",
       [&] { QTest::mouseClick(window_.get(), Qt::LeftButton, {}, QPoint(4, 4)); },
       [](const Dialog&) { return DialogRequest::kDismissed; }},
  };

  for (const Dialog& d : dialogs) {
    for (const Way& way : ways) {
      SCOPED_TRACE(std::string(d.name) + ", " + way.how);
      d.open();
      DialogRequest* request = context_->dialogs().current();
      ASSERT_TRUE(request);
      QSignalSpy answered(request, &DialogRequest::finished);
      ASSERT_TRUE(opened());
      EXPECT_TRUE(hasFocus(d.focused));
      EXPECT_EQ(find("dialogTitle")->property("text").toString(), d.title);
      EXPECT_EQ(find("dismissButton")->property("text").toString(), d.dismissText);
      EXPECT_EQ(find("acceptButton")->property("text").toString(), d.acceptText);
      EXPECT_EQ(find("dialogIcon")->isVisible(), d.icon);
      way.act();
      if (QString::fromLatin1(way.how) == QLatin1String("a press outside") &&
          !d.pressOutsideCloses) {
        test::drainEvents();
        EXPECT_TRUE(answered.isEmpty());
        EXPECT_TRUE(find("dialogTitle"));
        key(Qt::Key_Escape);
      }
      ASSERT_TRUE(test::waitUntil([&] { return !answered.isEmpty(); }));
      EXPECT_EQ(answered.first().first().toInt(), way.expected(d));
      ASSERT_TRUE(test::waitUntil([&] { return !find("dialogTitle"); }))
          << "the view goes once closed";
    }
  }
}

}  // namespace
}  // namespace velmorin
