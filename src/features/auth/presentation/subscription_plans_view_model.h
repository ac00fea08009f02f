#pragma once

#include "core/async/clock.h"
#include "core/logger/layer_loggers.h"
#include "core/widget/presentation/page_view_model.h"

#include <QVariantList>

namespace velmorin {

struct Plan;

/// The plan chooser: every opening reads the plans again and shows "loading" for at least
/// 500 ms; only plans with a price above 0 are offered.
class SubscriptionPlansViewModel : public velmorin::PageViewModel, public PresLogger {
  Q_OBJECT
  QML_ELEMENT
  /// "loading", "error" or "data".
  Q_PROPERTY(QString status READ status NOTIFY contentChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY contentChanged)
  /// The plans offered, in the list's order: {id, name, price} (price: "299 RUB").
  Q_PROPERTY(QVariantList plans READ plans NOTIFY contentChanged)

 public:
  using PageViewModel::PageViewModel;

  QString status() const;
  QString errorText() const { return errorText_; }
  QVariantList plans() const { return plans_; }

  /// Reads the plans again.
  Q_INVOKABLE void retry();

  /// The rows of the plans offered.
  static QVariantList offeredPlans(const QList<Plan>& plans);

 Q_SIGNALS:
  void contentChanged();

 protected:
  void bind() override;

 private:
  bool loading_ = true;
  bool minimumTimePassed_ = false;
  QString errorText_;
  QVariantList plans_;
  TimerHandle minimumTime_;
};

}  // namespace velmorin
