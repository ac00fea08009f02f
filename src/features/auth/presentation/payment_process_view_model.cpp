#include "features/auth/presentation/payment_process_view_model.h"

#include "core/appwrite/appwrite_error_text.h"
#include "core/async/fire_and_forget.h"
#include "core/localization/locale_preferences.h"
#include "core/localization/translations.h"
#include "core/state/clock_provider.h"
#include "features/server/notifier/server_list.h"
#include "features/subscription/notifier/user_subscription.h"
#include "utils/uri_utils.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

namespace velmorin {

namespace {
constexpr Millis kMinimumWaitingTime{1500};
constexpr Millis kLinkCopiedDuration{1000};
}  // namespace

void PaymentProcessViewModel::setPlanId(const QString& id) {
  if (planId_ == id) return;
  planId_ = id;
  Q_EMIT inputChanged();
}

void PaymentProcessViewModel::setMethod(const QString& method) {
  if (method_ == method) return;
  method_ = method;
  Q_EMIT inputChanged();
}

QString PaymentProcessViewModel::title() const {
  if (!t_) return {};
  return busy() ? statusText_ : t_->account().payment().waiting();
}

QString PaymentProcessViewModel::busyText() const {
  if (!t_) return {};
  const auto& account = t_->account();
  return !loading_ || statusText_ == account.bankConnection()
             ? account.payment().generatingInvoice()
             : account.payment().pleaseWait();
}

QString PaymentProcessViewModel::closeText() const {
  if (!t_) return {};
  return busy() && errorText_.isEmpty() ? t_->account().cancelUpper() : t_->account().close();
}

void PaymentProcessViewModel::bind() {
  t_ = read(translationsProvider);
  statusText_ = t_->account().bankConnection();
  minimumTime_ = read(clockProvider)->singleShot(kMinimumWaitingTime, [this] {
    minimumTimePassed_ = true;
    Q_EMIT stateChanged();
  });
  Q_EMIT stateChanged();
  fireAndForget(start());
}

void PaymentProcessViewModel::fail(const QString& text) {
  errorText_ = text;
  loading_ = false;
  Q_EMIT stateChanged();
}

QCoro::Task<> PaymentProcessViewModel::start() {
  QPointer<PaymentProcessViewModel> self(this);
  ProviderContainer& c = container();
  const auto t = t_;
  std::optional<QString> link;
  std::optional<AnyError> failure;
  try {
    auto& subscription = c.notifier(userSubscriptionProvider);
    auto request = subscription.initiateSubscription(planId_, method_);
    link = co_await std::move(request);
  } catch (...) {
    failure = AnyError::current();
  }
  // Only pages of the payment host open; any other answer counts as no link.
  const bool usable = link && isPaymentLink(QUrl(*link), paymentHosts());
  if (link && !usable)
    logger().warning(QStringLiteral("payment link refused: not a page of the payment host"));
  if (!self) {
    // The dialog is gone; the page still opens, as the user asked for it.
    if (usable) fireAndForget(UriUtils::tryLaunchSecret(QUrl(*link)));
    co_return;
  }
  if (failure) {
    minimumTimePassed_ = true;
    fail(appwriteErrorText(*failure, *t));
    co_return;
  }
  if (!usable) {
    fail(t->account().payment().linkGenerationFailed());
    co_return;
  }
  paymentLink_ = *link;
  loading_ = false;
  Q_EMIT stateChanged();
  auto open = launchLink();
  co_await std::move(open);
}

QCoro::Task<> PaymentProcessViewModel::launchLink() {
  QPointer<PaymentProcessViewModel> self(this);
  auto open = UriUtils::tryLaunchSecret(QUrl(paymentLink_));
  const bool opened = co_await std::move(open);
  if (!self || opened == linkOpened_) co_return;
  linkOpened_ = opened;
  Q_EMIT stateChanged();
}

QString PaymentProcessViewModel::invoiceNote() const {
  if (!t_) return {};
  return linkOpened_ ? t_->account().completePayment() : t_->account().payment().linkNotOpened();
}

void PaymentProcessViewModel::copyLink() {
  if (paymentLink_.isEmpty() || !t_) return;
  QGuiApplication::clipboard()->setText(paymentLink_);
  showToast(t_->account().linkCopied(), NotificationType::success, kLinkCopiedDuration);
}

void PaymentProcessViewModel::openLink() {
  if (paymentLink_.isEmpty()) return;
  fireAndForget(launchLink());
}

void PaymentProcessViewModel::confirmPaid() {
  if (!canConfirm() || confirming_) return;
  confirming_ = true;
  fireAndForget(runConfirm());
}

QCoro::Task<> PaymentProcessViewModel::runConfirm() {
  QPointer<PaymentProcessViewModel> self(this);
  ProviderContainer& c = container();
  const auto t = t_;
  loading_ = true;
  minimumTimePassed_ = true;
  statusText_ = t->account().payment().checking();
  Q_EMIT stateChanged();
  co_await c.notifier(userSubscriptionProvider).refreshSubscription();
  if (self) {
    statusText_ = t->account().payment().updatingServers();
    Q_EMIT stateChanged();
  }
  std::optional<AnyError> failure;
  try {
    c.invalidate(serverListProvider);
    co_await c.future(serverListProvider);
  } catch (...) {
    failure = AnyError::current();
  }
  if (!self) co_return;
  if (failure) {
    // The list could not be read again: say so, and leave only "CLOSE".
    fail(appwriteErrorText(*failure, *t));
    co_return;
  }
  Q_EMIT closeRequested();
}

}  // namespace velmorin
