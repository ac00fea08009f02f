#pragma once

#include "core/async/clock.h"
#include "core/logger/layer_loggers.h"
#include "core/widget/presentation/page_view_model.h"

#include <QCoroTask>

#include <memory>

namespace velmorin {

class Translations;

/// The payment dialog: has the backend create a payment for the plan and method given, opens
/// its page in the browser and, after "I PAID", reads the subscription and the server list
/// again and closes. The waiting view lasts at least 1.5 s; errors show at once. Steps still
/// running when the dialog is gone run on and show nothing.
class PaymentProcessViewModel : public velmorin::PageViewModel, public PresLogger {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString planId READ planId WRITE setPlanId NOTIFY inputChanged)
  /// "sbp" or "all".
  Q_PROPERTY(QString method READ method WRITE setMethod NOTIFY inputChanged)
  /// Loading, or the minimum time not yet passed.
  Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
  Q_PROPERTY(QString title READ title NOTIFY stateChanged)
  /// The grey line under the progress ring while busy.
  Q_PROPERTY(QString busyText READ busyText NOTIFY stateChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
  Q_PROPERTY(QString paymentLink READ paymentLink NOTIFY stateChanged)
  /// "I PAID" is offered (not busy, no error).
  Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY stateChanged)
  /// The line above the link: complete the payment in the opened window, or, when no browser
  /// could open the link, that it could not be opened (the link box below offers it to copy).
  Q_PROPERTY(QString invoiceNote READ invoiceNote NOTIFY stateChanged)
  /// "CANCEL" while busy without error, else "CLOSE".
  Q_PROPERTY(QString closeText READ closeText NOTIFY stateChanged)

 public:
  using PageViewModel::PageViewModel;

  QString planId() const { return planId_; }
  void setPlanId(const QString& id);
  QString method() const { return method_; }
  void setMethod(const QString& method);

  bool busy() const { return loading_ || !minimumTimePassed_; }
  QString title() const;
  QString busyText() const;
  QString errorText() const { return errorText_; }
  QString paymentLink() const { return paymentLink_; }
  bool canConfirm() const { return !busy() && errorText_.isEmpty(); }
  QString closeText() const;
  QString invoiceNote() const;

  /// Copies the link and shows "Link copied" for 1 s.
  Q_INVOKABLE void copyLink();
  /// Opens the link in the browser again; the note tells whether it could be opened.
  Q_INVOKABLE void openLink();
  /// The user reports the payment: reads the subscription and the server list again, then
  /// asks to close.
  Q_INVOKABLE void confirmPaid();

 Q_SIGNALS:
  void inputChanged();
  void stateChanged();
  void closeRequested();

 protected:
  void bind() override;

 private:
  QCoro::Task<> start();
  QCoro::Task<> runConfirm();
  QCoro::Task<> launchLink();
  void fail(const QString& text);

  QString planId_;
  QString method_;
  QString paymentLink_;
  bool linkOpened_ = true;
  bool loading_ = true;
  QString errorText_;
  bool minimumTimePassed_ = false;
  QString statusText_;
  bool confirming_ = false;
  std::shared_ptr<const Translations> t_;
  TimerHandle minimumTime_;
};

}  // namespace velmorin
