#include "core/logger/log_printers.h"
#include "core/logger/log_root.h"
#include "core/notification/in_app_notification_controller.h"
#include "core/widget/custom_toast.h"
#include "core/widget/notice_toast.h"
#include "core/widget/view_context.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

#include <memory>

namespace velmorin {
namespace {

class UiCommonToasts : public ::testing::Test {
 protected:
  struct Recorder : LogPrinter {
    QStringList lines;
    void print(const LogRecord& r) override {
      lines << displayName(r.level) + " " + r.loggerName + ": " + r.message;
    }
  };

  void SetUp() override {
    log_root::set(log, LogThreshold::All);
    key.attach(shell.get());
    // The shell draws what the controller raises, as the shell's overlay does.
    watch = controller->watch([this](const Notice& notice) {
      ViewContext* context = key.currentContext();
      if (!context) return false;
      shown = showNotice(*context, notice);
      return true;
    });
  }
  void TearDown() override { log_root::set(nullptr, LogThreshold::Off); }

  QStringList shownMessages() const {
    QStringList messages;
    for (const ToastItem& t : shell->toasts().toasts()) messages << t.message;
    return messages;
  }

  FakeClock clock;
  std::unique_ptr<ViewContext> shell = std::make_unique<ViewContext>(clock);
  ScaffoldKey key;
  std::shared_ptr<InAppNotificationController> controller =
      std::make_shared<InAppNotificationController>();
  Subscription watch;
  ToastItem shown;
  std::shared_ptr<Recorder> log = std::make_shared<Recorder>();
};

TEST_F(UiCommonToasts, EachKindShowsOnTheShellForItsTime) {
  struct Case {
    bool (InAppNotificationController::*show)(const QString&);
    ToastKind kind;
    Millis duration;
  } cases[] = {{&InAppNotificationController::showInfoToast, ToastKind::info, Millis(3000)},
               {&InAppNotificationController::showErrorToast, ToastKind::error, Millis(5000)},
               {&InAppNotificationController::showSuccessToast, ToastKind::success, Millis(3000)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(toastKindName(c.kind).toStdString());
    ASSERT_TRUE(((*controller).*c.show)(QStringLiteral("Saved")));
    const std::optional<ToastItem> item = shown;
    EXPECT_EQ(item->kind, c.kind);
    EXPECT_EQ(item->duration, c.duration);
    EXPECT_EQ(shell->toasts().toasts(), QList<ToastItem>{*item});
    clock.advance(c.duration - Millis(1));
    EXPECT_EQ(shell->toasts().count(), 1) << "still shown just before its time";
    clock.advance(Millis(1));
    EXPECT_EQ(shell->toasts().count(), 0) << "closed after its time";
  }
  EXPECT_TRUE(log->lines.isEmpty());
}

TEST_F(UiCommonToasts, WithoutAShellTheToastIsDroppedWithAWarning) {
  key.detach(shell.get());
  EXPECT_FALSE(controller->showInfoToast(QStringLiteral("Welcome")));
  EXPECT_EQ(shell->toasts().count(), 0);
  EXPECT_EQ(log->lines,
            QStringList{QStringLiteral("Warning InAppNotificationController: context is null")});

  // A shell that is gone is no shell either.
  key.attach(shell.get());
  shell.reset();
  EXPECT_FALSE(controller->showErrorToast(QStringLiteral("Connection Error")));
  EXPECT_EQ(log->lines.size(), 2);

  // Nobody watching (the shell's overlay is gone): dropped the same way.
  watch.cancel();
  EXPECT_FALSE(controller->showInfoToast(QStringLiteral("Welcome")));
  EXPECT_EQ(log->lines.size(), 3);
}

TEST_F(UiCommonToasts, ToastsStackAndCloseOnTheirOwnTimeOrWhenDismissed) {
  controller->showErrorToast(QStringLiteral("first"));
  clock.advance(Millis(1000));
  controller->showInfoToast(QStringLiteral("second"));
  const ToastItem third =
      showNotice(*shell, {QStringLiteral("third"), NotificationType::success, Millis(10000)});
  EXPECT_EQ(shownMessages(), (QStringList{"first", "second", "third"}));

  shell->toasts().dismiss(third.id);
  shell->toasts().dismiss(third.id);  // once is enough
  EXPECT_EQ(shownMessages(), (QStringList{"first", "second"}));
  clock.advance(Millis(3000));  // 4 s: the info toast (3 s from 1 s) has closed
  EXPECT_EQ(shownMessages(), QStringList{"first"});
  clock.advance(Millis(1000));
  EXPECT_TRUE(shownMessages().isEmpty());
  EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(UiCommonToasts, CustomToastShowsItsKindForItsDurationOnTheGivenContext) {
  ViewContext page(clock);
  const ToastItem item = CustomToast{QStringLiteral("Copied"), AlertType::success,
                                     QStringLiteral("copy"), Millis(1500)}
                             .show(page);
  EXPECT_EQ(item.kind, ToastKind::success);
  EXPECT_EQ(page.toasts().count(), 1);
  EXPECT_EQ(shell->toasts().count(), 0);
  EXPECT_EQ((CustomToast{QStringLiteral("Failed"), AlertType::error}.show(page).kind),
            ToastKind::error);
  clock.advance(Millis(1500));
  EXPECT_EQ(page.toasts().count(), 1) << "the error toast has the default 3 s";
  clock.advance(Millis(1500));
  EXPECT_EQ(page.toasts().count(), 0);

  EXPECT_EQ(alertTypeName(AlertType::error), QStringLiteral("AlertType.error"));
  EXPECT_EQ(notificationTypeName(NotificationType::success),
            QStringLiteral("NotificationType.success"));
}

}  // namespace
}  // namespace velmorin
