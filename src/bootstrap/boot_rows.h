#pragma once

// The rows of the boot diagnostics list and the boot report.
//
// Rows 0-2 are the system proxy, the internet check and the backend wait; rows 3-5 mirror the
// backend's three connection stages; rows 6-18 are the thirteen initialisation steps.

#include <QObject>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

namespace velmorin {

class Translations;

enum class StepStatus { pending, running, done, failed, skipped };

/// One row. Rows are shared between the published lists; only `status` changes.
struct BootStep {
  QString label;
  bool isStage = false;
  StepStatus status = StepStatus::pending;
};
using BootStepList = std::vector<std::shared_ptr<BootStep>>;

inline constexpr int kSystemProxyRow = 0;
inline constexpr int kInternetRow = 1;
inline constexpr int kSecureConnectionRow = 2;
/// Row of the first backend stage (stage ip, cdn, api → rows 3, 4, 5).
inline constexpr int kStageBaseIdx = 3;
/// Row of the first initialisation step.
inline constexpr int kFirstInitStepRow = 6;
inline constexpr int kBootRowCount = 19;

/// The 19 rows, all pending, labelled in `t`.
BootStepList buildSteps(const Translations& t);
/// The same in the boot language.
BootStepList buildSteps();

/// The observable list of rows. Every change publishes a new list (one `published` signal per
/// change, however many rows it touched).
class BootSteps : public QObject {
  Q_OBJECT

 public:
  explicit BootSteps(BootStepList rows, QObject* parent = nullptr);

  const BootStepList& value() const { return rows_; }
  int size() const { return static_cast<int>(rows_.size()); }
  /// Status of row `index`; pending outside the list.
  StepStatus status(int index) const;
  /// The label of row `index`; the "Step #n" text outside the list.
  QString label(int index) const;

  /// row `index` := `status`, published at once (ignored outside the list).
  void set(int index, StepStatus status);
  /// Several rows changed together, published as one list.
  void setMany(const std::vector<std::pair<int, StepStatus>>& changes);
  /// Publishes a fresh list of rows.
  void replace(BootStepList rows);

 Q_SIGNALS:
  void published();

 private:
  BootStepList rows_;
};

/// Indexes of the rows the diagnostics panel lists. The cut is the first failed row, else the
/// first running one; rows more than two after it that are still pending are left out, and so are
/// stage rows that are pending or skipped. With neither a failed nor a running row nothing is cut.
std::vector<int> listedRows(const BootStepList& rows);
/// Rows that are done or skipped.
int finishedRows(const BootStepList& rows);
/// finishedRows / number of rows; 0 without rows.
double finishedFraction(const BootStepList& rows);

enum class IssueType { skipped, failed, warning };
/// "SKIPPED", "FAILED" or "WARNING".
QString issueTypeName(IssueType type);

struct BootIssue {
  int stepIndex = 0;
  QString stepName;
  IssueType type = IssueType::warning;
  QString message;
  friend bool operator==(const BootIssue&, const BootIssue&) = default;
};

/// The problems and decisions of one start-up, logged on the "bootstrap" channel as they come.
class BootReport {
 public:
  void add(const QString& message, int stepIndex, const QString& stepName, IssueType type);
  const std::vector<BootIssue>& issues() const { return issues_; }
  bool isEmpty() const { return issues_.empty(); }
  void clear() { issues_.clear(); }
  int failedCount() const;
  int skippedCount() const;
  QString summary() const;

 private:
  std::vector<BootIssue> issues_;
};

}  // namespace velmorin
