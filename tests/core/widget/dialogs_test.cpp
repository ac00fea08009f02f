#include "core/widget/custom_alert_dialog.h"
#include "core/widget/dialog_host.h"
#include "core/widget/spaced_widgets.h"
#include "core/widget/view_context.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <memory>

namespace velmorin {
namespace {

TEST(UiCommonDialogs, FromErrUsesTheTypeAsTitleOnlyWhenThereIsADetail) {
  EXPECT_EQ(CustomAlertDialog::fromErr({QStringLiteral("Connection Error"), std::nullopt}),
            (CustomAlertDialog{std::nullopt, QStringLiteral("Connection Error")}));
  EXPECT_EQ(
      CustomAlertDialog::fromErr({QStringLiteral("Connection Error"), QStringLiteral("Timed out")}),
      (CustomAlertDialog{QStringLiteral("Connection Error"), QStringLiteral("Timed out")}));
}

TEST(UiCommonDialogs, AlertDialogShowsItsTextsAndCompletesWhenClosed) {
  ViewContext context;
  auto shown = CustomAlertDialog::fromErr({QStringLiteral("Connection Error"), std::nullopt})
                   .show(context);  // the description is a temporary
  DialogRequest* request = context.dialogs().current();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->kind(), QStringLiteral("alert"));
  EXPECT_FALSE(request->hasTitle());
  EXPECT_EQ(request->message(), QStringLiteral("Connection Error"));
  EXPECT_FALSE(shown.isReady());
  request->answer(0);
  EXPECT_FALSE(shown.isReady()) << "not inside the handler that closed it";
  QCoreApplication::processEvents();
  EXPECT_TRUE(shown.isReady());
  EXPECT_EQ(context.dialogs().current(), nullptr);
}

TEST(UiCommonDialogs, ConfirmationIsTrueOnlyForOk) {
  struct Case {
    const char* how;
    std::function<void(DialogRequest&)> close;
    bool expected;
  } cases[] = {{"OK", [](DialogRequest& r) { r.answer(0); }, true},
               {"Cancel", [](DialogRequest& r) { r.answer(1); }, false},
               {"dismissed", [](DialogRequest& r) { r.dismiss(); }, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    ViewContext context;
    auto answer =
        showConfirmationDialog(context, QStringLiteral("Delete"), QStringLiteral("Sure?"));
    DialogRequest* request = context.dialogs().current();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->kind(), QStringLiteral("confirm"));
    EXPECT_EQ(request->title(), QStringLiteral("Delete"));
    c.close(*request);
    request->answer(0);  // a dialog ends once
    QCoreApplication::processEvents();
    ASSERT_TRUE(answer.isReady());
    EXPECT_EQ(QCoro::waitFor(std::move(answer)), c.expected);
  }
}

TEST(UiCommonDialogs, AWindowClosingUnderAnOpenDialogAnswersDismissed) {
  auto context = std::make_unique<ViewContext>();
  auto answer = showConfirmationDialog(*context, QStringLiteral("Quit"), QStringLiteral("Sure?"));
  context.reset();
  QCoreApplication::processEvents();
  ASSERT_TRUE(answer.isReady());
  EXPECT_FALSE(QCoro::waitFor(std::move(answer)));
}

TEST(UiCommonSpacedWidgets, PutsAGapOfTwoBetweenNeighboursOnly) {
  using Entry = SpacedWidgets::Entry<QString>;
  const SpacedWidgets::Gap gap;
  EXPECT_EQ(gap.height, 2);
  EXPECT_TRUE(SpacedWidgets::spaceBy(QList<QString>{}).isEmpty());
  EXPECT_EQ(SpacedWidgets::spaceBy(QList<QString>{"a"}), QList<Entry>{QStringLiteral("a")});
  EXPECT_EQ(
      SpacedWidgets::spaceBy(QList<QString>{"a", "b", "c"}),
      (QList<Entry>{QStringLiteral("a"), gap, QStringLiteral("b"), gap, QStringLiteral("c")}));
}

}  // namespace
}  // namespace velmorin
