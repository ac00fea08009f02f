#include "bootstrap/boot_rows.h"

#include "core/appwrite/appwrite_client.h"
#include "core/localization/boot_translations.h"
#include "core/localization/translations.h"
#include "core/logger/logger.h"

#include <algorithm>

namespace velmorin {

BootStepList buildSteps(const Translations& t) {
  const auto& s = t.bootstrap().steps();
  BootStepList rows;
  const auto add = [&rows](QString label, bool isStage = false) {
    rows.push_back(
        std::make_shared<BootStep>(BootStep{std::move(label), isStage, StepStatus::pending}));
  };
  add(s.systemProxy());
  add(s.internet());
  add(s.secureConnection());
  for (const auto stage : kAppwriteConnectStages)
    add(s.stage(appwriteConnectStagePosition(stage) + 1,
                AppwriteConnectStageTitle::title(stage, t)),
        true);
  for (QString label : {s.appWindow(), s.workDirs(), s.filterRules(), s.deepLink(), s.appInfo(),
                        s.loadSettings(), s.importSettings(), s.autoLaunch(), s.createErrorLog(),
                        s.startErrorLog(), s.vpnCore(), s.systemTray(), s.startUi()})
    add(std::move(label));
  return rows;
}

BootStepList buildSteps() { return buildSteps(bootT()); }

BootSteps::BootSteps(BootStepList rows, QObject* parent)
    : QObject(parent), rows_(std::move(rows)) {}

StepStatus BootSteps::status(int index) const {
  return index >= 0 && index < size() ? rows_[index]->status : StepStatus::pending;
}

QString BootSteps::label(int index) const {
  return index >= 0 && index < size() ? rows_[index]->label
                                      : bootT().bootstrap().steps().fallback(index);
}

void BootSteps::set(int index, StepStatus status) { setMany({{index, status}}); }

void BootSteps::setMany(const std::vector<std::pair<int, StepStatus>>& changes) {
  BootStepList next = rows_;
  for (const auto& [index, status] : changes)
    if (index >= 0 && index < size()) next[index]->status = status;
  rows_ = std::move(next);
  Q_EMIT published();
}

void BootSteps::replace(BootStepList rows) {
  rows_ = std::move(rows);
  Q_EMIT published();
}

std::vector<int> listedRows(const BootStepList& rows) {
  const auto firstWith = [&rows](StepStatus status) {
    const auto it = std::find_if(rows.begin(), rows.end(),
                                 [status](const auto& row) { return row->status == status; });
    return it == rows.end() ? -1 : static_cast<int>(it - rows.begin());
  };
  int cut = firstWith(StepStatus::failed);
  if (cut < 0) cut = firstWith(StepStatus::running);
  const int horizon = cut < 0 ? static_cast<int>(rows.size()) : cut + 2;
  std::vector<int> listed;
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    const BootStep& row = *rows[i];
    if (row.isStage && (row.status == StepStatus::pending || row.status == StepStatus::skipped))
      continue;
    if (row.status == StepStatus::pending && i > horizon) continue;
    listed.push_back(i);
  }
  return listed;
}

int finishedRows(const BootStepList& rows) {
  return static_cast<int>(std::count_if(rows.begin(), rows.end(), [](const auto& row) {
    return row->status == StepStatus::done || row->status == StepStatus::skipped;
  }));
}

double finishedFraction(const BootStepList& rows) {
  return rows.empty() ? 0.0
                      : static_cast<double>(finishedRows(rows)) / static_cast<double>(rows.size());
}

QString issueTypeName(IssueType type) {
  switch (type) {
    case IssueType::skipped:
      return QStringLiteral("SKIPPED");
    case IssueType::failed:
      return QStringLiteral("FAILED");
    case IssueType::warning:
      return QStringLiteral("WARNING");
  }
  return {};
}

void BootReport::add(const QString& message, int stepIndex, const QString& stepName,
                     IssueType type) {
  issues_.push_back({stepIndex, stepName, type, message});
  Logger::bootstrap().info(
      QStringLiteral("REPORT [%1] [%2]: %3").arg(issueTypeName(type), stepName, message));
}

int BootReport::failedCount() const {
  return static_cast<int>(std::count_if(issues_.begin(), issues_.end(), [](const BootIssue& i) {
    return i.type == IssueType::failed;
  }));
}

int BootReport::skippedCount() const {
  return static_cast<int>(std::count_if(issues_.begin(), issues_.end(), [](const BootIssue& i) {
    return i.type == IssueType::skipped;
  }));
}

QString BootReport::summary() const {
  // Russian on purpose, the same in every interface language, as the report's messages.
  if (issues_.empty()) return QStringLiteral("Bootstrap: все шаги выполнены успешно ✓");
  // A retried step that fails the same way again is listed once.
  std::vector<BootIssue> listed;
  for (const BootIssue& issue : issues_) {
    const bool repeated = std::any_of(listed.begin(), listed.end(), [&](const BootIssue& earlier) {
      return earlier.stepIndex == issue.stepIndex && earlier.type == issue.type &&
             earlier.message == issue.message;
    });
    if (!repeated) listed.push_back(issue);
  }
  const auto count = [&listed](IssueType type) {
    return std::count_if(listed.begin(), listed.end(),
                         [type](const BootIssue& i) { return i.type == type; });
  };
  QString text = QStringLiteral("Bootstrap report (%1 issues: %2 failed, %3 skipped):\n")
                     .arg(listed.size())
                     .arg(count(IssueType::failed))
                     .arg(count(IssueType::skipped));
  for (const BootIssue& issue : listed)
    text += QStringLiteral("  [%1] #%2 %3: %4\n")
                .arg(issueTypeName(issue.type))
                .arg(issue.stepIndex)
                .arg(issue.stepName, issue.message);
  return text;
}

}  // namespace velmorin
