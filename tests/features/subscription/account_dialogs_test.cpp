// The view models of the plans, payment and account edit dialogs, over fakes of the current user,
// the subscription and the server list, on a fake clock.

#include "features/auth/presentation/account_edit_view_model.h"
#include "features/auth/presentation/payment_process_view_model.h"
#include "features/auth/presentation/subscription_plans_view_model.h"

#include "core/appwrite/appwrite_exception.h"
#include "core/async/completer.h"
#include "core/auth/current_user.h"
#include "core/localization/locale_preferences.h"
#include "core/localization/translations.h"
#include "core/state/clock_provider.h"
#include "core/state/provider_container.h"
#include "core/widget/view_context.h"
#include "features/server/notifier/server_list.h"
#include "features/subscription/notifier/user_subscription.h"
#include "support/fake_clock.h"
#include "support/recording_opener.h"
#include "support/wait.h"
#include "utils/uri_utils.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

using namespace std::chrono_literals;

// Runs the queued work (resumed coroutines); every fake here answers on this thread.
void settleDialogs() { test::drainEvents(); }

AppwriteUser sample() {
  AppwriteUser u;
  u.id = QStringLiteral("u1");
  u.name = QStringLiteral("Old Name");
  return u;
}

AppwriteException invalidCredentials() {
  return AppwriteException(QStringLiteral("Invalid credentials"),
                           QStringLiteral("user_invalid_credentials"), 401);
}

class ScriptedUser : public CurrentUser {
 public:
  QCoro::Task<std::optional<AppwriteUser>> build() override { co_return sample(); }
  QCoro::Task<> updateName(QString name) override {
    names << name;
    if (fail)
      setState(AsyncValue<std::optional<AppwriteUser>>::error(AnyError::of(invalidCredentials()))
                   .copyWithPrevious(state()));
    co_return;
  }
  QCoro::Task<> updatePassword(QString newPassword, QString oldPassword) override {
    passwords << oldPassword + "→" + newPassword;
    if (fail) throw invalidCredentials();
    co_return;
  }
  QCoro::Task<> updateEmail(QString email, QString) override {
    emails << email;
    if (fail) throw invalidCredentials();
    co_return;
  }
  QCoro::Task<> sendVerificationEmail() override {
    ++verificationMails;
    co_return;
  }
  bool fail = false;
  QStringList names, passwords, emails;
  int verificationMails = 0;
};

class ScriptedSubscription : public UserSubscription {
 public:
  QCoro::Task<std::optional<SubscriptionRecord>> build() override { co_return std::nullopt; }
  QCoro::Task<> refreshSubscription() override {
    ++refreshes;
    co_await refreshed.future();
  }
  QCoro::Task<std::optional<QString>> initiateSubscription(QString planId,
                                                           QString method) override {
    requests << planId + "/" + method;
    if (failure) throw PaymentError(failure->toStdString());
    co_return std::optional<QString>(link);  // a copy: the fake answers every call alike
  }
  std::optional<QString> link;
  std::optional<QString> failure;
  QStringList requests;
  int refreshes = 0;
  Completer<void> refreshed;
};

// The plans after 100 ms (a coroutine of its own: a capturing coroutine lambda would lose its
// captures while suspended).
QCoro::Task<QList<Plan>> readPlans(Clock& clock, QList<Plan> plans, int* reads) {
  ++*reads;
  co_await clock.sleep(100ms);
  co_return plans;
}

class SubscriptionDialogs : public ::testing::Test {
 protected:
  void TearDown() override { settleDialogs(); }

  void makeContainer() {
    auto u = user;
    auto s = subscription;
    int* builds = &serverListBuilds;
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        clockProvider.overrideWithValue(&clock),
        translationsProvider.overrideWithValue(Translations::build()),
        currentUserProvider.overrideWith([u] { return u; }),
        userSubscriptionProvider.overrideWith([s] { return s; }),
        availablePlansProvider.overrideWith(
            [this](Ref) { return readPlans(clock, plans, &planReads); }),
        // The first list comes at once; a reload's never does.
        serverListProvider.overrideWith([builds](Ref) {
          ++*builds;
          if (*builds > 1) return StreamController<QList<ServerEntity>>().stream();
          return StreamController<QList<ServerEntity>>::behavior({}).stream();
        }),
    });
  }

  template <typename VM>
  std::unique_ptr<VM> make() {
    auto vm = std::make_unique<VM>();
    vm->setContext(&context);
    return vm;
  }
  // A payment dialog showing its link, its 1.5 s passed.
  std::unique_ptr<PaymentProcessViewModel> shownPayment() {
    subscription->link = QStringLiteral("https://127.0.0.1/pay/p1");
    auto vm = make<PaymentProcessViewModel>();
    vm->attach(*container);
    settleDialogs();
    clock.advance(1500ms);
    return vm;
  }
  QStringList toasts() const {
    QStringList texts;
    for (const ToastItem& t : context.toasts().toasts()) texts << t.message;
    return texts;
  }

  FakeClock clock;
  ViewContext context{clock};
  test::RecordingOpener opener;
  std::shared_ptr<ScriptedUser> user = std::make_shared<ScriptedUser>();
  std::shared_ptr<ScriptedSubscription> subscription = std::make_shared<ScriptedSubscription>();
  QList<Plan> plans;
  int planReads = 0;
  int serverListBuilds = 0;
  std::unique_ptr<ProviderContainer> container;
};

TEST_F(SubscriptionDialogs, OnlyPlansWithAPriceAreOfferedWithWholePrices) {
  const QVariantList rows =
      SubscriptionPlansViewModel::offeredPlans({{"plan_free", "Free", 0, "RUB"},
                                                {"odd", "Odd", -5, "RUB"},
                                                {"m", "1 month", 299.9, "RUB"},
                                                {"y", "1 year", 1990, "USD"}});
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].toMap().value("id"), "m");
  EXPECT_EQ(rows[0].toMap().value("price"), "299 RUB");
  EXPECT_EQ(rows[1].toMap().value("price"), "1990 USD");
}

TEST_F(SubscriptionDialogs, PlansLoadAgainOnEveryOpeningAndShowLoadingForHalfASecond) {
  plans = {{"m", "1 month", 199, "RUB"}};
  makeContainer();
  auto keep = container->listen(availablePlansProvider, [](const auto&) {});
  clock.advance(200ms);
  ASSERT_TRUE(container->read(availablePlansProvider).hasValue());
  EXPECT_EQ(planReads, 1);

  auto vm = make<SubscriptionPlansViewModel>();
  vm->attach(*container);
  EXPECT_EQ(planReads, 2);  // read again although loaded
  EXPECT_EQ(vm->status(), "loading");
  clock.advance(200ms);
  settleDialogs();
  EXPECT_EQ(vm->status(), "loading");  // loaded, but the 500 ms have not passed
  clock.advance(300ms);
  settleDialogs();
  EXPECT_EQ(vm->status(), "data");
  EXPECT_EQ(vm->plans().size(), 1);
}

TEST_F(SubscriptionDialogs, PaymentWaitsAtLeastOneAndAHalfSecondsThenOpensTheLink) {
  subscription->link = QStringLiteral("https://127.0.0.1:18443/pay/p1?token=secret");
  makeContainer();
  auto vm = make<PaymentProcessViewModel>();
  vm->setPlanId("m");
  vm->setMethod("sbp");
  vm->attach(*container);
  settleDialogs();
  EXPECT_EQ(subscription->requests, QStringList{"m/sbp"});
  EXPECT_EQ(opener.openedTexts(), QStringList{*subscription->link});
  EXPECT_TRUE(vm->busy());
  EXPECT_EQ(vm->busyText(), "Generating a secure invoice...");
  EXPECT_EQ(vm->closeText(), "CANCEL");
  clock.advance(1500ms);
  EXPECT_FALSE(vm->busy());
  EXPECT_TRUE(vm->canConfirm());
  EXPECT_EQ(vm->title(), "Waiting for payment");
  EXPECT_EQ(vm->paymentLink(), *subscription->link);
  EXPECT_EQ(vm->closeText(), "CLOSE");
}

// Without a browser the dialog says so above the link to copy; a later open that works brings
// back the usual note.
TEST_F(SubscriptionDialogs, PaymentSaysWhenNoBrowserOpenedTheLink) {
  opener.works = false;
  makeContainer();
  auto vm = shownPayment();
  ASSERT_EQ(opener.opened.size(), 1);
  EXPECT_TRUE(vm->canConfirm());
  EXPECT_EQ(vm->invoiceNote(),
            "The link could not be opened in a browser. Copy it and open it yourself.");
  EXPECT_EQ(vm->paymentLink(), *subscription->link);
  opener.works = true;
  vm->openLink();
  settleDialogs();
  EXPECT_EQ(opener.opened.size(), 2);
  EXPECT_EQ(vm->invoiceNote(), "Complete the payment in the opened window.");
}

TEST_F(SubscriptionDialogs, PaymentFailuresShow) {
  const struct {
    const char* name;
    std::optional<QString> link;
    std::optional<QString> failure;
    bool atOnce;
    const char* shown;
  } cases[] = {
      {"no link", std::nullopt, std::nullopt, false, "Failed to generate the link"},
      {"not the payment host", QStringLiteral("https://evil.example/pay"), std::nullopt, false,
       "Failed to generate the link"},
      {"plain http off loopback", QStringLiteral("http://pay.example/x"), std::nullopt, false,
       "Failed to generate the link"},
      {"function error", std::nullopt, QStringLiteral("User not logged in."), true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    subscription = std::make_shared<ScriptedSubscription>();
    subscription->link = c.link;
    subscription->failure = c.failure;
    opener.opened.clear();
    makeContainer();
    auto vm = make<PaymentProcessViewModel>();
    vm->attach(*container);
    settleDialogs();
    EXPECT_EQ(vm->busy(), !c.atOnce);
    clock.advance(1500ms);
    EXPECT_FALSE(vm->busy());
    EXPECT_FALSE(vm->canConfirm());
    EXPECT_FALSE(vm->errorText().isEmpty());
    if (*c.shown) {
      EXPECT_EQ(vm->errorText(), c.shown);
    }
    EXPECT_TRUE(vm->paymentLink().isEmpty());
    EXPECT_TRUE(opener.opened.isEmpty());
    EXPECT_EQ(vm->closeText(), "CLOSE");
  }
}

TEST_F(SubscriptionDialogs, IPaidClosesOnlyAfterTheSubscriptionAndTheServerListWereReadAgain) {
  makeContainer();
  auto servers = container->listen(serverListProvider, [](const auto&) {});
  auto vm = shownPayment();
  QSignalSpy closed(vm.get(), &PaymentProcessViewModel::closeRequested);
  vm->confirmPaid();
  settleDialogs();
  EXPECT_EQ(subscription->refreshes, 1);
  EXPECT_TRUE(vm->busy());
  EXPECT_EQ(vm->title(), "Checking payment...");
  EXPECT_EQ(vm->busyText(), "Please wait...");
  EXPECT_EQ(vm->closeText(), "CANCEL");
  vm->confirmPaid();  // no second run while busy
  settleDialogs();
  EXPECT_EQ(subscription->refreshes, 1);
  EXPECT_EQ(serverListBuilds, 1);

  subscription->refreshed.complete();
  settleDialogs();
  EXPECT_EQ(vm->title(), "Updating server list...");
  EXPECT_EQ(serverListBuilds, 2);
  EXPECT_EQ(closed.count(), 0);  // the list's next value has not come
}

TEST_F(SubscriptionDialogs, IPaidClosesOnceBothAreRead) {
  makeContainer();
  auto vm = shownPayment();
  QSignalSpy closed(vm.get(), &PaymentProcessViewModel::closeRequested);
  vm->confirmPaid();
  subscription->refreshed.complete();
  settleDialogs();
  EXPECT_EQ(closed.count(), 1);
}

TEST_F(SubscriptionDialogs, NameChangesCloseAndFailuresAreShown) {
  makeContainer();
  auto vm = make<AccountEditViewModel>();
  QSignalSpy closed(vm.get(), &AccountEditViewModel::closeRequested);
  vm->attach(*container);
  settleDialogs();
  EXPECT_EQ(vm->currentName(), "Old Name");
  vm->saveName("  New Name \t");
  settleDialogs();
  EXPECT_EQ(user->names, QStringList{"New Name"});
  EXPECT_EQ(closed.count(), 1);

  user->fail = true;
  vm->saveName("   ");
  settleDialogs();
  EXPECT_EQ(user->names.last(), "");
  EXPECT_EQ(closed.count(), 1);  // stays open
  EXPECT_EQ(toasts().size(), 1);
}

TEST_F(SubscriptionDialogs, PasswordAndEmailChanges) {
  makeContainer();
  auto vm = make<AccountEditViewModel>();
  QSignalSpy closed(vm.get(), &AccountEditViewModel::closeRequested);
  vm->attach(*container);
  settleDialogs();

  // Blocked domains are refused before anything is sent, with spaces and capitals too.
  for (const char* blocked : {"me@gov.example", "  Me@Tax.GOV.Example  "}) {
    vm->changeEmail(blocked, "pw");
    settleDialogs();
  }
  EXPECT_TRUE(user->emails.isEmpty());
  EXPECT_EQ(
      toasts(),
      (QStringList(
          2, "Government email addresses can't be used. Please use a personal email address.")));

  vm->changePassword(" old ", "");
  settleDialogs();
  EXPECT_EQ(user->passwords, QStringList{" old →"});  // as typed
  EXPECT_EQ(closed.count(), 1);

  vm->changeEmail("  new@velmorin.test ", "pw");
  settleDialogs();
  EXPECT_EQ(user->emails, QStringList{"new@velmorin.test"});
  EXPECT_EQ(user->verificationMails, 1);
  EXPECT_EQ(closed.count(), 2);
  const ToastItem confirmation = context.toasts().toasts().last();
  EXPECT_EQ(confirmation.duration, 8000ms);
  EXPECT_TRUE(confirmation.message.startsWith("Email address changed."));
  EXPECT_FALSE(vm->busy());

  user->fail = true;
  vm->changePassword("wrong", "new-pass");
  vm->changeEmail("other@velmorin.test", "wrong");
  settleDialogs();
  EXPECT_EQ(closed.count(), 2);  // both stay open
  EXPECT_EQ(user->verificationMails, 1);
  EXPECT_FALSE(vm->busy());
  EXPECT_EQ(toasts().size(), 5);
}

}  // namespace
}  // namespace velmorin
