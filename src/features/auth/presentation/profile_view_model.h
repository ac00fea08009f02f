#pragma once

#include "core/appwrite/appwrite_account.h"
#include "core/logger/layer_loggers.h"
#include "core/state/async_value.h"
#include "core/widget/presentation/page_view_model.h"

#include <QCoroTask>

#include <optional>

namespace velmorin {

struct SubscriptionRecord;

/// The profile page: the signed-in user, the subscription area, the account's information and
/// the account actions. Without a user (and not loading) it leaves for "/login".
class ProfileViewModel : public velmorin::PageViewModel, public PresLogger {
  Q_OBJECT
  QML_ELEMENT
  /// A user is shown (else the page shows only a progress ring).
  Q_PROPERTY(bool hasUser READ hasUser NOTIFY userChanged)
  /// The header: the name, or "User" when it is empty.
  Q_PROPERTY(QString name READ name NOTIFY userChanged)
  Q_PROPERTY(QString email READ email NOTIFY userChanged)
  Q_PROPERTY(bool emailVerified READ emailVerified NOTIFY userChanged)
  /// The registration date ("31.01.2024").
  Q_PROPERTY(QString registration READ registration NOTIFY userChanged)
  /// "loading", "error", "none", "expired" or "current".
  Q_PROPERTY(QString subscriptionState READ subscriptionState NOTIFY subscriptionChanged)
  Q_PROPERTY(QString subscriptionError READ subscriptionError NOTIFY subscriptionChanged)
  /// The current plan is the free plan.
  Q_PROPERTY(bool freePlan READ freePlan NOTIFY subscriptionChanged)
  /// The value of the status or plan row ("Not found", "Expired 05.03.2025", "Free", "Premium").
  Q_PROPERTY(QString planText READ planText NOTIFY subscriptionChanged)
  /// The value of "Valid until" ("Lifetime" or a date; "—" for a plan without an end date).
  Q_PROPERTY(QString validUntil READ validUntil NOTIFY subscriptionChanged)
  Q_PROPERTY(QString primaryButtonText READ primaryButtonText NOTIFY subscriptionChanged)
  Q_PROPERTY(bool refreshBusy READ refreshBusy NOTIFY refreshBusyChanged)
  /// The number of sessions; -1 while the list has no value (no badge).
  Q_PROPERTY(int sessionCount READ sessionCount NOTIFY sessionsChanged)
  Q_PROPERTY(QString sessionCountText READ sessionCountText NOTIFY sessionsChanged)
  Q_PROPERTY(bool sessionLimitReached READ sessionLimitReached NOTIFY sessionsChanged)

 public:
  using PageViewModel::PageViewModel;

  bool hasUser() const { return user_.has_value(); }
  QString name() const { return name_; }
  QString email() const { return user_ ? user_->email : QString(); }
  bool emailVerified() const { return user_ && user_->emailVerification; }
  QString registration() const { return user_ ? formatDate(user_->registration) : QString(); }
  QString subscriptionState() const { return subscriptionState_; }
  QString subscriptionError() const { return subscriptionError_; }
  bool freePlan() const { return freePlan_; }
  QString planText() const { return planText_; }
  QString validUntil() const { return validUntil_; }
  QString primaryButtonText() const { return primaryButtonText_; }
  bool refreshBusy() const { return refreshBusy_; }
  int sessionCount() const { return sessionCount_; }
  QString sessionCountText() const;
  bool sessionLimitReached() const;

  Q_INVOKABLE void sendVerificationEmail();
  /// Reads the subscription again and waits for its next state (busy meanwhile).
  Q_INVOKABLE void refreshSubscription();
  /// Reads the subscription again ("Retry"), keeping what is shown meanwhile.
  Q_INVOKABLE void retrySubscription();
  /// Asks, signs out and goes to "/".
  Q_INVOKABLE void logout();
  /// Asks, deletes the account and goes to "/", or shows the failure and stays.
  Q_INVOKABLE void deleteAccount();

  QCoro::Task<> sendVerificationTask();
  QCoro::Task<> refreshTask();
  QCoro::Task<> logoutTask();
  QCoro::Task<> deleteAccountTask();

  /// "05.03.2025": day, month and year of an ISO 8601 time (one with an offset or "Z" taken in
  /// UTC, one without as written); a text that does not parse comes back unchanged.
  static QString formatDate(const QString& text);

 Q_SIGNALS:
  void userChanged();
  void subscriptionChanged();
  void refreshBusyChanged();
  void sessionsChanged();

 protected:
  void bind() override;

 private:
  void showUser(const AsyncValue<std::optional<AppwriteUser>>& value);
  void showSubscription(const AsyncValue<std::optional<SubscriptionRecord>>& value);
  void leaveForLogin();
  void setRefreshBusy(bool busy);

  std::optional<AppwriteUser> user_;
  QString name_;
  bool loginScheduled_ = false;
  // This page signs out or deletes the account: it goes to "/" itself.
  bool leaving_ = false;
  // The page's refresh or "Retry" reloads the subscription: the area keeps its content.
  bool ownReload_ = false;
  QString subscriptionState_ = QStringLiteral("loading");
  QString subscriptionError_;
  bool freePlan_ = false;
  QString planText_;
  QString validUntil_;
  QString primaryButtonText_;
  bool refreshBusy_ = false;
  int sessionCount_ = -1;
};

}  // namespace velmorin
