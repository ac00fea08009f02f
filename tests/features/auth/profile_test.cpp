// The profile page and the sessions dialog: device texts and last activity, the count against
// the device limit, revoking sessions, the subscription variants, the account actions, the page
// itself offscreen, and the development backend's sample sessions.

#include "features/auth/model/session_texts.h"
#include "features/auth/presentation/profile_view_model.h"
#include "features/auth/presentation/sessions_view_model.h"

#include "core/appwrite/appwrite_client.h"
#include "core/appwrite/appwrite_exception.h"
#include "core/appwrite/cookie_storage.h"
#include "core/auth/current_user.h"
#include "core/auth/device_sessions.h"
#include "core/localization/current_translations.h"
#include "core/localization/locale_preferences.h"
#include "core/localization/translations.h"
#include "core/state/clock_provider.h"
#include "core/state/provider_container.h"
#include "core/widget/dialog_host.h"
#include "core/widget/presentation/focus_growth.h"
#include "core/widget/view_context.h"
#include "features/subscription/notifier/user_subscription.h"
#include "servers/backend_peer.h"
#include "servers/dev_sample.h"
#include "support/await_task.h"
#include "support/fake_clock.h"
#include "support/item_tree.h"
#include "support/local_backend.h"
#include "support/qml_page.h"
#include "support/wait.h"
#include "utils/formatters.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <algorithm>

namespace velmorin {
namespace {

using namespace std::chrono_literals;
using test::await;

void settle() { test::drainEvents(); }

AppwriteSession device(QString os, QString osVersion, QString client, QString clientVersion,
                       QString brand = {}, QString model = {}) {
  AppwriteSession s;
  s.osName = std::move(os);
  s.osVersion = std::move(osVersion);
  s.clientName = std::move(client);
  s.clientVersion = std::move(clientVersion);
  s.deviceBrand = std::move(brand);
  s.deviceModel = std::move(model);
  return s;
}

TEST(ProfileSessionTexts, DeviceTextAndDetails) {
  const struct {
    AppwriteSession s;
    const char* device;
    const char* details;
  } cases[] = {
      // A known model names the device; the OS and the client go to the details.
      {device("Android", "14", "Chrome Mobile", "120.0", "Samsung", "SM-S918B"), "Samsung SM-S918B",
       "Android 14 • Chrome Mobile 120.0"},
      // A browser with a platform list of three parts: its second part, then the browser.
      {device("Linux", "", "Firefox (X11; Ubuntu; Linux x86_64)", "121"), "Ubuntu",
       "Linux • Firefox"},
      // One part naming a system only: no hint; "Browser" leaves no label.
      {device("Windows", "10", "Chrome Browser (Windows NT 10.0)", "120"), "Windows 10", ""},
      {device("iOS", "17", "Safari (iPad)", "17"), "iPad", "iOS 17 • Safari"},
      // A plain program name other than the OS: the name and its version.
      {device("Windows", "11", "VelmorinVPN", "1.2.0"), "Windows 11", "VelmorinVPN 1.2.0"},
      {device("Linux", "", "VelmorinVPN 1.2.0", "1.2.0"), "Linux", "VelmorinVPN 1.2.0"},
      // "windows" and "nt" are removed also inside words; what is left equals the OS: the version.
      {device("Windows", "", "Windows", "3.1"), "Windows", "v3.1"},
      {device("Android", "", "Android Browser", ""), "Android", ""},
      {device("", "", "", ""), "Unknown device", ""},
      // A label the device text already holds is not repeated.
      {device("", "", "Pixel", "", "Google", "Pixel 8"), "Google Pixel 8", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.s.clientName.toStdString());
    const SessionDeviceTexts texts = sessionDeviceTexts(c.s, QStringLiteral("Unknown device"));
    EXPECT_EQ(texts.device, c.device);
    EXPECT_EQ(texts.details, c.details);
  }
  EXPECT_EQ(sessionOsGlyph("Android"), "account/android");
  EXPECT_EQ(sessionOsGlyph("Mac OS X"), "account/apple");
  EXPECT_EQ(sessionOsGlyph("Windows"), "account/desktop");
  EXPECT_EQ(sessionOsGlyph("Linux"), "account/devices");
}

// Laid out right to left, the date still reads "4 Dec 2026 08:58" as one piece: the day number
// is not pulled over to the Arabic words' side.
TEST(ProfileSessionTexts, ADateKeepsItsOrderInsideARightToLeftSentence) {
  const auto ar = buildTranslations(AppLocale::ar);
  const QDateTime now(QDate(2026, 12, 15), QTime(12, 0), Qt::UTC);
  const QDateTime then(QDate(2026, 12, 4), QTime(8, 58), Qt::UTC);
  AppwriteSession s;
  s.updatedAt = then.toString(Qt::ISODate);
  const QString text = sessionLastActivityText(s, now, *ar).value();
  const QString date = DateTimeFormatter::format(then.toLocalTime());
  const qsizetype day = text.indexOf(date);
  ASSERT_GE(day, 0) << text.toStdString();
  const auto letter = std::find_if(date.begin(), date.end(), [](QChar c) { return c.isLetter(); });
  ASSERT_NE(letter, date.end()) << "a date with a month name: " << date.toStdString();
  ASSERT_TRUE(date.front().isDigit()) << date.toStdString();
  const qsizetype month = day + (letter - date.begin());
  QTextLayout layout(text);
  QTextOption option;
  option.setTextDirection(Qt::RightToLeft);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  line.setLineWidth(2000);
  layout.endLayout();
  EXPECT_LT(line.cursorToX(day + 1), line.cursorToX(month + 1)) << text.toStdString();
}

TEST(ProfileSessionTexts, LastActivity) {
  const auto t = Translations::build();
  const QDateTime now(QDate(2026, 12, 15), QTime(12, 0), Qt::UTC);
  const auto ago = [&](qint64 seconds, bool updated = true) {
    AppwriteSession s;
    (updated ? s.updatedAt : s.createdAt) = now.addSecs(-seconds).toString(Qt::ISODateWithMs);
    return sessionLastActivityText(s, now, *t);
  };
  EXPECT_EQ(ago(-90), "Login: just now");  // a clock ahead of ours
  EXPECT_EQ(ago(59), "Login: just now");
  EXPECT_EQ(ago(60), "Login: 1 min ago");
  EXPECT_EQ(ago(3599, false), "Login: 59 min ago");  // the creation time when never updated
  EXPECT_EQ(ago(5 * 3600 + 59), "Login: 5 h ago");
  EXPECT_EQ(ago(6 * 86400 + 3600), "Login: 6 d ago");
  const QDateTime eightDays = now.addDays(-8);
  EXPECT_EQ(ago(8 * 86400),
            "Login: \u2068" + DateTimeFormatter::format(eightDays.toLocalTime()) + "\u2069");

  AppwriteSession both;
  both.createdAt = now.addDays(-30).toString(Qt::ISODate);
  both.updatedAt = now.addSecs(-120).toString(Qt::ISODate);
  EXPECT_EQ(sessionLastActivityText(both, now, *t), "Login: 2 min ago");
  AppwriteSession never;
  never.updatedAt = QStringLiteral("yesterday");
  EXPECT_EQ(sessionLastActivityText(never, now, *t), std::nullopt);
}

TEST(ProfileDates, DayMonthYearOfTheWrittenTime) {
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"2025-03-05T10:00:00.000+00:00", "05.03.2025"},
      {"2024-01-31T23:30:00.000+00:00", "31.01.2024"},  // whatever the local zone
      {"2024-01-31T23:30:00Z", "31.01.2024"},
      {"2024-02-01T01:30:00+03:00", "31.01.2024"},  // an offset is taken in UTC
      {"0999-12-01T00:00:00Z", "01.12.999"},        // the year unpadded
      {"31.01.2024", "31.01.2024"},                 // not ISO 8601: as it is
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ProfileViewModel::formatDate(c.text), c.shown) << c.text;
}

// ---- fakes ----

AppwriteException refused() {
  return AppwriteException(QStringLiteral("Rate limit for the current endpoint has been exceeded."),
                           QStringLiteral("general_rate_limit_exceeded"), 429);
}

class ScriptedSessions : public UserSessions {
 public:
  QCoro::Task<QList<AppwriteSession>> build() override {
    ++reads;
    if (failReads) throw refused();
    co_return QList<AppwriteSession>(list);  // a copy: co_return moves from a member
  }
  QCoro::Task<bool> revokeSession(QString id) override {
    revoked << id;
    if (refuse) throw refused();
    co_return id == QLatin1String("own");
  }
  QCoro::Task<> revokeAllSessions() override {
    ++revokeAlls;
    if (refuse) throw refused();
    co_return;
  }
  QList<AppwriteSession> list;
  QStringList revoked;
  int reads = 0;
  int revokeAlls = 0;
  bool refuse = false;
  bool failReads = false;
};

class ScriptedUser : public CurrentUser {
 public:
  QCoro::Task<std::optional<AppwriteUser>> build() override {
    co_return std::optional<AppwriteUser>(user);
  }
  QCoro::Task<> logout() override {
    ++logouts;
    setState(AsyncValue<std::optional<AppwriteUser>>::data(std::nullopt));
    co_return;
  }
  QCoro::Task<> deleteAccount() override {
    ++deletions;
    if (refuseDeletion)
      setState(AsyncValue<std::optional<AppwriteUser>>::error(AnyError::of(refused()))
                   .copyWithPrevious(state()));
    else
      setState(AsyncValue<std::optional<AppwriteUser>>::data(std::nullopt));
    co_return;
  }
  QCoro::Task<> sendVerificationEmail() override {
    ++mails;
    if (refuseMail) throw refused();
    co_return;
  }
  std::optional<AppwriteUser> user;
  int logouts = 0, deletions = 0, mails = 0;
  bool refuseDeletion = false, refuseMail = false;
};

class ScriptedSubscription : public UserSubscription {
 public:
  QCoro::Task<std::optional<SubscriptionRecord>> build() override {
    ++reads;
    if (failReads) throw refused();
    co_return std::optional<SubscriptionRecord>(record);
  }
  std::optional<SubscriptionRecord> record;
  int reads = 0;
  bool failReads = false;
};

AppwriteSession withId(const char* id, bool current = false) {
  AppwriteSession s = device("Windows", "11", "VelmorinVPN", "1.0.0");
  s.id = QLatin1String(id);
  s.current = current;
  return s;
}

class ProfileFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    AppwriteUser u;
    u.id = "u1";
    u.email = "a@velmorin.test";
    u.registration = "2024-01-31T23:30:00.000+00:00";
    user->user = u;
  }
  void TearDown() override { settle(); }

  void makeContainer() {
    auto u = user;
    auto s = sessions;
    auto sub = subscription;
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        clockProvider.overrideWithValue(&clock),
        translationsProvider.overrideWithValue(Translations::build()),
        currentUserProvider.overrideWith([u] { return u; }),
        userSessionsProvider.overrideWith([s] { return s; }),
        userSubscriptionProvider.overrideWith([sub] { return sub; }),
        availablePlansProvider.overrideWith(
            [](Ref) -> QCoro::Task<QList<Plan>> { co_return QList<Plan>{}; }),
    });
  }
  template <typename VM>
  std::unique_ptr<VM> open() {
    if (!container) makeContainer();
    auto vm = std::make_unique<VM>();
    vm->setContext(&context);
    vm->attach(*container);
    settle();
    return vm;
  }
  QStringList toasts() const {
    QStringList texts;
    for (const ToastItem& t : context.toasts().toasts()) texts << t.message;
    return texts;
  }
  /// Answers the open question with its button `index` (0: no, 1: yes).
  void answer(int index) {
    ASSERT_TRUE(context.dialogs().current());
    context.dialogs().current()->answer(index);
    settle();
  }

  FakeClock clock;
  ViewContext context{clock};
  std::shared_ptr<ScriptedUser> user = std::make_shared<ScriptedUser>();
  std::shared_ptr<ScriptedSessions> sessions = std::make_shared<ScriptedSessions>();
  std::shared_ptr<ScriptedSubscription> subscription = std::make_shared<ScriptedSubscription>();
  std::unique_ptr<ProviderContainer> container;
};

// ---- sessions dialog ----

using ProfileSessionsDialog = ProfileFixture;

TEST_F(ProfileSessionsDialog, EveryOpeningReadsAgainAndShowsLoadingFor300Ms) {
  sessions->list = {withId("own", true), withId("a"), withId("b"), withId("c")};
  makeContainer();
  auto keep = container->listen(userSessionsProvider, [](const auto&) {});
  settle();
  ASSERT_EQ(sessions->reads, 1);

  auto vm = open<SessionsViewModel>();
  EXPECT_EQ(sessions->reads, 2);  // known, but read again
  EXPECT_EQ(vm->status(), "loading");
  EXPECT_EQ(vm->count(), -1);  // no badge, no bar
  EXPECT_FALSE(vm->canLogoutAll());
  clock.advance(299ms);
  EXPECT_EQ(vm->status(), "loading");
  clock.advance(1ms);
  EXPECT_EQ(vm->status(), "data");
  EXPECT_EQ(vm->countText(), "4/5");
  EXPECT_FALSE(vm->limitReached());
  EXPECT_DOUBLE_EQ(vm->barFill(), 0.8);
  EXPECT_TRUE(vm->canLogoutAll());
  ASSERT_EQ(vm->rows().size(), 4);
  const QVariantMap own = vm->rows()[0].toMap();
  EXPECT_TRUE(own.value("current").toBool());
  EXPECT_EQ(own.value("device"), "Windows 11");
  EXPECT_EQ(own.value("place"), " (...)");  // no address, no country
}

TEST_F(ProfileSessionsDialog, TheCountAgainstFive) {
  const struct {
    int sessions;
    const char* text;
    bool red;
    double fill;
  } cases[] = {
      {0, "0/5", false, 0.0}, {4, "4/5", false, 0.8}, {5, "5/5", true, 1.0}, {7, "7/5", true, 1.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sessions);
    sessions->list.clear();
    for (int i = 0; i < c.sessions; ++i) sessions->list << withId("s", i == 0);
    makeContainer();
    auto vm = open<SessionsViewModel>();
    clock.advance(300ms);
    EXPECT_EQ(vm->status(), c.sessions ? "data" : "empty");
    EXPECT_EQ(vm->countText(), c.text);
    EXPECT_EQ(vm->limitReached(), c.red);
    EXPECT_DOUBLE_EQ(vm->barFill(), c.fill);
    EXPECT_EQ(vm->canLogoutAll(), c.sessions > 0);
  }
}

TEST_F(ProfileSessionsDialog, RevokingAnotherSessionReloadsRevokingTheOwnCloses) {
  sessions->list = {withId("own", true), withId("other")};
  auto vm = open<SessionsViewModel>();
  QSignalSpy closed(vm.get(), &SessionsViewModel::closeRequested);
  clock.advance(300ms);
  const int reads = sessions->reads;
  await(vm->revokeTask("other"));
  settle();
  EXPECT_GT(sessions->reads, reads);  // the list reloads
  EXPECT_EQ(closed.count(), 0);
  EXPECT_TRUE(toasts().isEmpty());

  sessions->refuse = true;  // a refusal is shown, and the list reloads too
  const int readsBefore = sessions->reads;
  await(vm->revokeTask("other"));
  settle();
  EXPECT_EQ(toasts().size(), 1);
  EXPECT_GT(sessions->reads, readsBefore);
  EXPECT_EQ(closed.count(), 0);

  sessions->refuse = false;
  await(vm->revokeTask("own"));
  EXPECT_EQ(closed.count(), 1);
  EXPECT_EQ(sessions->revoked, (QStringList{"other", "other", "own"}));
}

TEST_F(ProfileSessionsDialog, LoggingOutOfAllDevicesAsksFirstAndStaysWhenRefused) {
  sessions->list = {withId("own", true), withId("other")};
  auto vm = open<SessionsViewModel>();
  QSignalSpy closed(vm.get(), &SessionsViewModel::closeRequested);
  clock.advance(300ms);

  auto declined = vm->logoutAllTask();
  settle();
  ASSERT_TRUE(context.dialogs().current());
  EXPECT_EQ(context.dialogs().current()->title(), "Log out of all devices");
  EXPECT_EQ(context.dialogs().current()->data().value("confirmText"), "LOG OUT");
  answer(0);
  await(std::move(declined));
  EXPECT_EQ(sessions->revokeAlls, 0);

  sessions->refuse = true;
  auto refusedAll = vm->logoutAllTask();
  settle();
  answer(1);
  await(std::move(refusedAll));
  EXPECT_EQ(sessions->revokeAlls, 1);
  EXPECT_EQ(closed.count(), 0);
  EXPECT_EQ(toasts().size(), 1);
  EXPECT_EQ(vm->status(), "data");  // the list stays

  sessions->refuse = false;
  auto confirmed = vm->logoutAllTask();
  settle();
  answer(1);
  await(std::move(confirmed));
  EXPECT_EQ(closed.count(), 1);
}

TEST_F(ProfileSessionsDialog, AFailedReadShowsTheErrorAndRetries) {
  sessions->failReads = true;
  auto vm = open<SessionsViewModel>();
  clock.advance(300ms);
  settle();
  EXPECT_EQ(vm->status(), "error");
  EXPECT_FALSE(vm->errorText().isEmpty());
  EXPECT_FALSE(vm->canLogoutAll());
  sessions->failReads = false;
  sessions->list = {withId("own", true)};
  vm->retry();
  settle();
  EXPECT_EQ(vm->status(), "data");
}

// ---- profile page ----

using ProfilePageModel = ProfileFixture;

TEST_F(ProfilePageModel, SubscriptionVariants) {
  const QDateTime now = clock.currentDateTime();
  const auto record = [](const char* plan, const char* status, std::optional<QDateTime> end) {
    return std::optional(
        SubscriptionRecord{QLatin1String(plan), QLatin1String(status), std::move(end)});
  };
  const QDateTime past = QDateTime(QDate(2025, 3, 5), QTime(10, 0), Qt::UTC);
  const QDateTime future = now.addDays(30);
  const struct {
    std::optional<SubscriptionRecord> record;
    const char* state;
    QString plan;
    QString validUntil;
    const char* button;
  } cases[] = {
      {std::nullopt, "none", "Not found", "", "Choose a plan"},
      // The free plan is the current plan whatever its status and end date.
      {record("plan_free", "expired", past), "current", "Free", "Lifetime", "Upgrade to Premium"},
      // Active by status, but its end date has passed.
      {record("month", "active", past), "expired", "Expired 05.03.2025", "", "Resume access"},
      {record("month", "cancelled", std::nullopt), "expired", "Expired", "", "Resume access"},
      {record("year", "active", future), "current", "Premium",
       ProfileViewModel::formatDate(future.toString(Qt::ISODateWithMs)), "Renew Premium"},
      {record("year", "active", std::nullopt), "current", "Premium", "Lifetime", "Renew Premium"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plan.toStdString());
    subscription->record = c.record;
    makeContainer();
    auto vm = open<ProfileViewModel>();
    EXPECT_EQ(vm->subscriptionState(), c.state);
    EXPECT_EQ(vm->planText(), c.plan);
    if (!c.validUntil.isEmpty()) {
      EXPECT_EQ(vm->validUntil(), c.validUntil);
    }
    EXPECT_EQ(vm->primaryButtonText(), c.button);
  }
}

TEST_F(ProfilePageModel, UserHeaderInformationAndSessionBadge) {
  sessions->failReads = true;  // no list: no badge
  auto vm = open<ProfileViewModel>();
  EXPECT_TRUE(vm->hasUser());
  EXPECT_EQ(vm->name(), "User");  // an empty name
  EXPECT_EQ(vm->registration(), "31.01.2024");
  EXPECT_FALSE(vm->emailVerified());
  EXPECT_EQ(vm->sessionCount(), -1);

  sessions->failReads = false;
  for (int n : {4, 5}) {
    sessions->list.clear();
    for (int i = 0; i < n; ++i) sessions->list << withId("s");
    container->invalidate(userSessionsProvider);
    settle();
    EXPECT_EQ(vm->sessionCountText(), QStringLiteral("%1/5").arg(n));
    EXPECT_EQ(vm->sessionLimitReached(), n == 5);
  }
}

TEST_F(ProfilePageModel, TheOwnRefreshKeepsTheContentAnExplicitReReadShowsTheRing) {
  subscription->record = SubscriptionRecord{"plan_free", "active", std::nullopt};
  auto vm = open<ProfileViewModel>();
  ASSERT_EQ(vm->subscriptionState(), "current");
  QStringList seen;
  QObject::connect(vm.get(), &ProfileViewModel::subscriptionChanged,
                   [&] { seen << vm->subscriptionState(); });
  QStringList busy;
  QObject::connect(vm.get(), &ProfileViewModel::refreshBusyChanged,
                   [&] { busy << (vm->refreshBusy() ? "busy" : "idle"); });

  subscription->failReads = true;
  await(vm->refreshTask());
  settle();
  EXPECT_EQ(seen, (QStringList{"error"}));         // no ring in between
  EXPECT_EQ(busy, (QStringList{"busy", "idle"}));  // also after a failure

  subscription->failReads = false;
  seen.clear();
  vm->retrySubscription();
  settle();
  EXPECT_EQ(seen, (QStringList{"current"}));

  seen.clear();
  await(container->notifier(userSubscriptionProvider).refreshSubscription());
  settle();
  ASSERT_FALSE(seen.isEmpty());
  EXPECT_EQ(seen.first(), "loading");
}

TEST_F(ProfilePageModel, ResendShowsTheOutcome) {
  auto vm = open<ProfileViewModel>();
  await(vm->sendVerificationTask());
  user->refuseMail = true;
  await(vm->sendVerificationTask());
  EXPECT_EQ(user->mails, 2);
  ASSERT_EQ(toasts().size(), 2);
  EXPECT_EQ(toasts()[0], "Email sent.");
  EXPECT_NE(toasts()[1], "Email sent.");
}

TEST_F(ProfilePageModel, DeletingAsksAndShowsARefusal) {
  auto vm = open<ProfileViewModel>();
  auto dismissed = vm->deleteAccountTask();
  settle();
  ASSERT_TRUE(context.dialogs().current());
  EXPECT_EQ(context.dialogs().current()->title(), "Delete account?");
  EXPECT_TRUE(context.dialogs().current()->data().value("destructive").toBool());
  context.dialogs().current()->dismiss();
  await(std::move(dismissed));
  EXPECT_EQ(user->deletions, 0);

  user->refuseDeletion = true;
  auto refusedDeletion = vm->deleteAccountTask();
  settle();
  answer(1);
  await(std::move(refusedDeletion));
  EXPECT_EQ(user->deletions, 1);
  ASSERT_EQ(toasts().size(), 1);
  EXPECT_TRUE(toasts()[0].startsWith("Failed to delete account: ")) << toasts()[0].toStdString();
  EXPECT_TRUE(vm->hasUser());  // stays on the page
}

TEST_F(ProfilePageModel, AGonePageShowsNothing) {
  auto vm = open<ProfileViewModel>();
  auto deletion = vm->deleteAccountTask();
  settle();
  vm.reset();  // the page goes while the question is open
  answer(1);
  await(std::move(deletion));
  EXPECT_EQ(user->deletions, 0);
  EXPECT_TRUE(toasts().isEmpty());
}

// ---- the page offscreen ----

TEST_F(ProfileFixture, ThePageShowsTheCardsAndOpensTheSessionsDialog) {
  user->user->name = "Ada";
  user->user->emailVerification = true;
  sessions->list = {withId("own", true), withId("a"), withId("b"), withId("c"), withId("d")};
  subscription->record = SubscriptionRecord{"plan_free", "active", std::nullopt};
  makeContainer();
  test::QmlPage page(*container, "qrc:/Velmorin/features/auth/presentation/ProfilePage.qml",
                     {500, 800});
  ASSERT_TRUE(page.isLoaded()) << page.warnings().join('\n').toStdString();
  settle();
  EXPECT_EQ(page.find("profileName")->property("text"), "Ada");
  EXPECT_FALSE(page.find("verificationCard")->property("visible").toBool());
  auto* badge = page.find("sessionsTile")->findChild<QObject*>("deviceCount");
  ASSERT_TRUE(badge);
  EXPECT_EQ(badge->property("text"), "5/5");

  ASSERT_TRUE(page.click("sessionsTile"));
  settle();
  clock.advance(300ms);
  settle();
  auto* dialogBadge = page.find("sessionsBadge");
  ASSERT_TRUE(dialogBadge);
  EXPECT_TRUE(dialogBadge->property("full").toBool());
  EXPECT_TRUE(page.find("logoutAllButton")->property("visible").toBool());
  page.close();
  EXPECT_TRUE(page.warnings().isEmpty()) << page.warnings().join('\n').toStdString();
}

// The sessions dialog lives on the window's overlay: in Arabic its rows are mirrored too, the
// device on the right and the button that ends a session on the left.
TEST_F(ProfileFixture, InArabicTheSessionsDialogRowsAreMirrored) {
  user->user->emailVerification = true;  // no verification card: the tile stays in the window
  sessions->list = {withId("own", true), withId("a")};
  subscription->record = SubscriptionRecord{"plan_free", "active", std::nullopt};
  CurrentTranslations& current = CurrentTranslations::instance();
  const std::shared_ptr<const Translations> before = current.root();
  current.setRoot(buildTranslations(AppLocale::ar));
  makeContainer();
  test::QmlPage page(*container, "qrc:/Velmorin/features/auth/presentation/ProfilePage.qml",
                     {500, 800});
  ASSERT_TRUE(page.isLoaded()) << page.warnings().join('\n').toStdString();
  settle();
  ASSERT_TRUE(page.click("sessionsTile"));
  settle();
  clock.advance(300ms);
  settle();
  QQuickItem* row = nullptr;
  QQuickItem* revoke = nullptr;
  ASSERT_TRUE(test::waitUntil([&] {
    row = test::shownItem(page.window(), "session_1");
    revoke = test::shownItem(page.window(), "revoke_1");
    return row && revoke;
  }));
  ASSERT_TRUE(row && revoke);
  auto* device = row->findChild<QQuickItem*>("sessionDevice");
  ASSERT_TRUE(device);
  const auto left = [](QQuickItem* item) { return item->mapToScene(QPointF(0, 0)).x(); };
  EXPECT_LT(left(revoke), left(device));
  EXPECT_GT(left(device) + device->width(), row->mapToScene(QPointF(row->width() / 2, 0)).x());
  // A device's Latin name starts on the right too.
  EXPECT_EQ(device->property("effectiveHorizontalAlignment").toInt(), int(Qt::AlignRight));
  page.close();
  current.setRoot(before);
  EXPECT_TRUE(page.warnings().isEmpty()) << page.warnings().join('\n').toStdString();
}

TEST_F(ProfileFixture, AControlGainingTheFocusScrollsIntoView) {
  subscription->record = SubscriptionRecord{"plan_free", "active", std::nullopt};
  makeContainer();  // unverified: the verification card makes the page longer
  test::QmlPage page(*container, "qrc:/Velmorin/features/auth/presentation/ProfilePage.qml",
                     {500, 400});
  ASSERT_TRUE(page.isLoaded()) << page.warnings().join('\n').toStdString();
  settle();
  auto* flick = page.find<QQuickItem>("profileScroller");
  ASSERT_TRUE(flick);
  const auto inView = [&](QQuickItem* item) {
    const qreal top = item->mapToItem(flick, QPointF(0, 0)).y();
    return top >= 0 && top + item->height() <= flick->height();
  };
  for (const char* name : {"deleteAccountTile", "sessionsTile", "changePasswordTile"}) {
    SCOPED_TRACE(name);
    flick->setProperty("contentY", 0);
    auto* tile = page.find<QQuickItem>(name);
    ASSERT_TRUE(tile);
    ASSERT_FALSE(inView(tile));
    tile->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_TRUE(test::waitUntil([&] { return inView(tile); }));
  }
  // The app bar's button brings the top back.
  page.find<QQuickItem>("logoutButton")->forceActiveFocus(Qt::TabFocusReason);
  EXPECT_TRUE(test::waitUntil([&] { return flick->property("contentY").toReal() == 0; }));
  page.close();
  EXPECT_TRUE(page.warnings().isEmpty()) << page.warnings().join('\n').toStdString();
}

TEST_F(ProfileFixture, AFocusedControlGrowsOnlyAsFarAsItsCardLeavesRoom) {
  subscription->record = SubscriptionRecord{"plan_free", "active", std::nullopt};
  makeContainer();  // unverified: the verification card with its button shows
  test::QmlPage page(*container, "qrc:/Velmorin/features/auth/presentation/ProfilePage.qml",
                     {700, 1600});
  ASSERT_TRUE(page.isLoaded()) << page.warnings().join('\n').toStdString();
  settle();
  struct Case {
    const char* control;
    const char* card;
    double fullGrowth;  // the growth where the card leaves room
    bool limited;       // grown in full it would draw past the card (the cards are 600 px wide)
  };
  const Case cases[] = {{"resendButton", "verificationCard", 1.05, true},
                        // Grown in full it would draw over the benefits button beside it.
                        {"primarySubscriptionButton", "subscriptionCard", 1.05, true},
                        {"benefitsButton", "subscriptionCard", 1.05, false},
                        {"refreshSubscriptionButton", "subscriptionCard", 1.2, false},
                        {"sessionsTile", "actionsCard", 1.04, true},
                        {"deleteAccountTile", "actionsCard", 1.04, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    auto* control = page.find<QQuickItem>(c.control);
    auto* card = page.find<QQuickItem>(c.card);
    ASSERT_TRUE(control && card && control->isVisible());
    auto* growth = qobject_cast<FocusGrowth*>(qmlAttachedPropertiesObject<FocusGrowth>(control));
    ASSERT_TRUE(growth);
    control->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(test::waitUntil([&] { return control->hasActiveFocus(); }));
    // Once grown, what it draws (its focus ring too) lies inside the card.
    ASSERT_TRUE(test::waitUntil([&] { return qFuzzyCompare(control->scale(), growth->scale()); }));
    const QRectF drawn =
        control->mapRectToItem(card, control->childrenRect() | control->boundingRect());
    EXPECT_TRUE(card->boundingRect().adjusted(-0.5, -0.5, 0.5, 0.5).contains(drawn))
        << "grown to " << drawn.x() << "," << drawn.y() << " " << drawn.width() << "x"
        << drawn.height() << " in a card of " << card->width() << "x" << card->height();
    // Nor over the other subscription button.
    for (const char* other : {"primarySubscriptionButton", "benefitsButton"}) {
      auto* neighbour = page.find<QQuickItem>(other);
      if (neighbour == control || std::string(c.card) != "subscriptionCard") continue;
      ASSERT_TRUE(test::waitUntil([&] { return neighbour->scale() == 1.0; }));
      const QRectF grown = control->mapRectToScene(control->boundingRect());
      EXPECT_FALSE(grown.intersects(neighbour->mapRectToScene(neighbour->boundingRect())))
          << c.control << " over " << other;
    }
    if (c.limited) {
      EXPECT_LT(control->scale(), c.fullGrowth);
    } else {
      EXPECT_DOUBLE_EQ(control->scale(), c.fullGrowth) << "a control with room grows in full";
    }
  }
  page.close();
  EXPECT_TRUE(page.warnings().isEmpty()) << page.warnings().join('\n').toStdString();
}

// ---- the development backend ----

TEST(ProfileBackend, SampleSessionsCarryTheirDeviceAndRevokingOneReloads) {
  test::LocalBackend local;
  const auto accounts =
      peers::loadSampleData(local.backend, peers::sampleDir(), QStringLiteral("sample-pass-1"),
                            QStringLiteral("127.0.0.1:18443"));
  const auto premium =
      std::find_if(accounts.begin(), accounts.end(), [](const auto& a) { return a.premium; });
  ASSERT_NE(premium, accounts.end());
  AppwriteClient client(local.config(std::make_shared<MemoryCookieStorage>()));
  await(AppwriteAccount(client).createEmailPasswordSession(premium->email, premium->password));
  const AppwriteUser signedIn = await(AppwriteAccount(client).get());

  FakeClock clock;
  ProviderContainer container({clockProvider.overrideWithValue(&clock),
                               translationsProvider.overrideWithValue(Translations::build()),
                               appwriteClientProvider.overrideWithValue(client)});
  auto keep = container.listen(userSessionsProvider, [](const auto&) {});
  const QList<AppwriteSession> listed = await(container.future(userSessionsProvider));
  ASSERT_EQ(listed.size(), 4);
  const auto phone = std::find_if(listed.begin(), listed.end(),
                                  [](const auto& s) { return s.deviceModel == "SM-S918B"; });
  ASSERT_NE(phone, listed.end());
  EXPECT_EQ(sessionDeviceTexts(*phone, "?").device, "Samsung SM-S918B");
  EXPECT_EQ(sessionDeviceTexts(*phone, "?").details, "Android 14 • VelmorinVPN 1.0.0");
  EXPECT_LT(QDateTime::fromString(phone->updatedAt, Qt::ISODateWithMs),
            QDateTime::currentDateTimeUtc().addSecs(-40 * 60));

  const bool signedOut = await(container.notifier(userSessionsProvider).revokeSession(phone->id));
  EXPECT_FALSE(signedOut);
  EXPECT_EQ(await(container.future(userSessionsProvider)).size(), 3);
  EXPECT_EQ(local.backend.sessionCount(signedIn.id), 3);
}

}  // namespace
}  // namespace velmorin
