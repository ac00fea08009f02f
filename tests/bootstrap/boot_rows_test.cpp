#include "bootstrap/boot_rows.h"
#include "bootstrap/boot_colors.h"
#include "bootstrap/presentation/boot_screen_model.h"
#include "bootstrap/readable_error.h"
#include "core/appwrite/appwrite_client.h"
#include "core/async/timeout.h"
#include "core/localization/boot_translations.h"
#include "core/localization/translations.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace velmorin {
namespace {

using S = StepStatus;

/// 19 rows with the given statuses for the first rows, pending after them.
BootStepList rowsWith(std::vector<S> statuses) {
  BootStepList rows = buildSteps();
  for (size_t i = 0; i < statuses.size(); ++i) rows[i]->status = statuses[i];
  return rows;
}

TEST(BootGateRows, BuildsNineteenRowsWithTheStageRowsAtThree) {
  const BootStepList rows = buildSteps();
  ASSERT_EQ(rows.size(), size_t(kBootRowCount));
  EXPECT_EQ(rows[0]->label, QStringLiteral("System proxy"));
  EXPECT_EQ(rows[3]->label, QStringLiteral("Stage 1: Direct connection"));
  EXPECT_EQ(rows[5]->label, QStringLiteral("Stage 3: Alternative connection"));
  EXPECT_EQ(rows[18]->label, QStringLiteral("Starting interface"));
  for (int i = 0; i < kBootRowCount; ++i) EXPECT_EQ(rows[i]->isStage, i >= 3 && i <= 5) << i;
}

TEST(BootGateRows, ListingRule) {
  struct Case {
    const char* name;
    std::vector<S> statuses;
    std::vector<int> listed;
  };
  const std::vector<Case> cases = {
      {"start: nothing runs, nothing is cut, stage rows hidden",
       {},
       {0, 1, 2, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
      {"proxy check runs: two waiting rows after it", {S::running}, {0, 1, 2}},
      {"backend wait with a running stage",
       {S::done, S::done, S::running, S::running},
       {0, 1, 2, 3}},
      {"failed stage stays, skipped stages hide",
       {S::done, S::done, S::running, S::failed, S::done, S::skipped},
       {0, 1, 2, 3, 4}},
      {"steps: two ahead of the running one",
       {S::done, S::done, S::done, S::done, S::skipped, S::skipped, S::done, S::running},
       {0, 1, 2, 3, 6, 7, 8, 9}},
      {"a failed row cuts even when a later row runs",
       {S::done, S::done, S::done, S::done, S::pending, S::pending, S::failed, S::pending,
        S::pending, S::pending, S::running},
       {0, 1, 2, 3, 6, 7, 8, 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(listedRows(rowsWith(c.statuses)), c.listed);
  }
}

TEST(BootGateRows, CounterAndPercentage) {
  const BootStepList rows = rowsWith(
      {S::done, S::skipped, S::done, S::done, S::skipped, S::skipped, S::failed, S::running});
  EXPECT_EQ(finishedRows(rows), 6);
  EXPECT_DOUBLE_EQ(finishedFraction(rows), 6.0 / 19.0);
  EXPECT_EQ(BootScreenModel::percentText(finishedFraction(rows)), QStringLiteral("32%"));
  EXPECT_EQ(BootScreenModel::percentText(7.0 / 19.0), QStringLiteral("37%"));
  EXPECT_EQ(BootScreenModel::percentText(1.0), QStringLiteral("100%"));
  EXPECT_EQ(finishedFraction({}), 0.0);
}

TEST(BootGateRows, EveryChangePublishesOnce) {
  BootSteps steps(buildSteps());
  QSignalSpy published(&steps, &BootSteps::published);
  const auto before = steps.value();
  steps.setMany({{1, S::pending}, {2, S::skipped}, {3, S::skipped}});
  EXPECT_EQ(published.count(), 1);
  EXPECT_EQ(steps.status(2), S::skipped);
  EXPECT_EQ(before[2].get(), steps.value()[2].get());  // rows are shared between lists
  EXPECT_EQ(steps.label(42), QStringLiteral("Step #42"));
}

TEST(BootGateReport, EntriesAndSummary) {
  BootReport report;
  EXPECT_EQ(report.summary(), QStringLiteral("Bootstrap: все шаги выполнены успешно ✓"));
  report.add(QStringLiteral("Публичные DNS-серверы недоступны"), 1,
             QStringLiteral("Internet check"), IssueType::failed);
  report.add(QStringLiteral("Пропущено пользователем"), 1, QStringLiteral("Internet check"),
             IssueType::skipped);
  report.add(QStringLiteral("w"), 0, QStringLiteral("System proxy"), IssueType::warning);
  EXPECT_EQ(report.failedCount(), 1);
  EXPECT_EQ(report.skippedCount(), 1);
  EXPECT_EQ(report.summary(),
            QStringLiteral("Bootstrap report (3 issues: 1 failed, 1 skipped):\n"
                           "  [FAILED] #1 Internet check: Публичные DNS-серверы недоступны\n"
                           "  [SKIPPED] #1 Internet check: Пропущено пользователем\n"
                           "  [WARNING] #0 System proxy: w\n"));

  // After a Retry the same failure again: listed once, the rows numbered as before.
  report.add(QStringLiteral("Публичные DNS-серверы недоступны"), 1,
             QStringLiteral("Internet check"), IssueType::failed);
  report.add(QStringLiteral("Пропущено пользователем, запуск в офлайн-режиме"), 2,
             QStringLiteral("Secure connection"), IssueType::skipped);
  EXPECT_EQ(
      report.summary(),
      QStringLiteral(
          "Bootstrap report (4 issues: 1 failed, 2 skipped):\n"
          "  [FAILED] #1 Internet check: Публичные DNS-серверы недоступны\n"
          "  [SKIPPED] #1 Internet check: Пропущено пользователем\n"
          "  [WARNING] #0 System proxy: w\n"
          "  [SKIPPED] #2 Secure connection: Пропущено пользователем, запуск в офлайн-режиме\n"));
}

TEST(BootGateReadableError, FirstMatchWins) {
  const auto& errors = bootT().bootstrap().errors();
  struct Case {
    std::exception_ptr error;
    QString text;
  };
  const std::vector<Case> cases = {
      {std::make_exception_ptr(AppwriteConnectionException(QStringLiteral("own text, timeout"))),
       QStringLiteral("own text, timeout")},
      {std::make_exception_ptr(TimeoutError(Millis(5000))), errors.timeout()},
      {std::make_exception_ptr(std::runtime_error("Connection REFUSED by peer")),
       errors.serversUnavailable()},
      {std::make_exception_ptr(std::runtime_error("OS Error: No route to host, errno = 113")),
       errors.serversUnavailable()},
      {std::make_exception_ptr(std::runtime_error("Failed host lookup: 'api'")),
       errors.serversUnavailable()},
      {std::make_exception_ptr(std::runtime_error("Bad certificate")),
       QStringLiteral("Bad certificate")},
  };
  for (const auto& c : cases) EXPECT_EQ(readableError(c.error), c.text);
  EXPECT_TRUE(errors.timeout().startsWith(QStringLiteral("Connection timed out.\n")));
}

TEST(BootGateColors, BootColorsFromTheSeed) {
  const ColorScheme light = bootstrapScheme(ColorScheme::Brightness::light, false);
  const BootColors l = BootColors::fromScheme(light, false);
  EXPECT_EQ(l.background, light.surface);
  EXPECT_EQ(l.surface, light.surfaceContainerLowest);
  EXPECT_EQ(l.success, 0xFF2E7D32u);
  EXPECT_EQ(l.error, light.error);
  EXPECT_EQ(qAlpha(l.shadow), 20);

  const ColorScheme black = bootstrapScheme(ColorScheme::Brightness::dark, true);
  const BootColors b = BootColors::fromScheme(black, true);
  EXPECT_EQ(b.background, 0xFF000000u);
  EXPECT_EQ(b.surface, black.surfaceContainerLow);
  EXPECT_EQ(b.header, black.surfaceContainerHigh);
  EXPECT_EQ(b.warning, 0xFFFFB300u);
  EXPECT_EQ(b.error, 0xFFEF5350u);
  EXPECT_EQ(BootColors::lerp(l, b, 0.0), l);
  EXPECT_EQ(BootColors::lerp(l, b, 1.0), b);
}

}  // namespace
}  // namespace velmorin
