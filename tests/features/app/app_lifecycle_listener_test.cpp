#include "features/app/app_lifecycle_listener.h"

#include "core/app_info/app_info_provider.h"
#include "core/appwrite/appwrite_client.h"
#include "core/router/router_provider.h"
#include "core/widget/dialog_host.h"
#include "core/widget/view_context.h"
#include "features/app_update/notifier/app_update_notifier.h"
#include "features/auth/notifier/premium_expired_notice.h"
#include "features/auth/widget/premium_expired_dialog.h"

#include "shell_test_support.h"

#include <QCoreApplication>

namespace velmorin {
namespace {

using namespace shell_test;
using Kind = AppUpdateState::Kind;

const RemoteVersionEntity kNewRelease{
    .latestVersionName = "2.0.0", .latestVersionCode = 2, .updateUrl = "https://velmorin.test/u"};

class ShellNotices : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    makeShellContainer(std::nullopt, {environmentProvider.overrideWithValue(Environment::prod),
                                      premiumLabelWatcherProvider.overrideWith([this](Ref&) {
                                        ++watchesStarted;
                                        return Unit{};
                                      })});
  }
  void TearDown() override {
    listener.reset();
    context.reset();  // open dialogs end as dismissed
    QCoreApplication::processEvents();
    ShellFixture::TearDown();
  }

  void listen() {
    listener = std::make_unique<AppLifecycleListener>(
        *container, [this] { return navigatorShown ? context.get() : nullptr; });
  }
  void publish(AppUpdateState state) {
    container->notifier(appUpdateNotifierProvider).setState(std::move(state));
  }
  QStringList dialogTitles() const {
    QStringList titles;
    for (QObject* d : context->dialogs().dialogs()) titles << d->property("title").toString();
    return titles;
  }
  void closeDialogs() {
    while (auto* d = context->dialogs().current()) d->answer(0);
    QCoreApplication::processEvents();
  }

  int watchesStarted = 0;
  bool navigatorShown = true;
  std::unique_ptr<ViewContext> context = std::make_unique<ViewContext>(clock);
  std::unique_ptr<AppLifecycleListener> listener;
};

TEST_F(ShellNotices, AnAvailableOrIgnoredUpdateOpensTheNewVersionDialogOnce) {
  listen();
  EXPECT_EQ(watchesStarted, 1) << "the listener starts the premium watch";
  publish(AppUpdateState::ignored(kNewRelease));
  ASSERT_EQ(dialogTitles(), QStringList{"Update Available"});
  const QString message = context->dialogs().current()->message();
  EXPECT_TRUE(message.contains("2.0.0")) << message.toStdString();
  EXPECT_TRUE(message.contains("1.0.0")) << "the current version: " << message.toStdString();

  publish(AppUpdateState::of(Kind::checking));
  publish(AppUpdateState::available(kNewRelease));
  EXPECT_EQ(dialogTitles().size(), 1);
  EXPECT_TRUE(warnings().contains("NewVersionDialog: new version dialog is already open"))
      << warnings().join('\n').toStdString();

  // Once closed, the next notice opens it again; other states open nothing.
  closeDialogs();
  EXPECT_EQ(container->read(deferredUpdateProvider), kNewRelease)
      << "closing postpones the release";
  publish(AppUpdateState::of(Kind::notAvailable));
  publish(AppUpdateState::failed(AppUpdateFailure::unexpected(std::nullopt)));
  EXPECT_TRUE(dialogTitles().isEmpty());
  publish(AppUpdateState::available(kNewRelease));
  EXPECT_EQ(dialogTitles().size(), 1);
}

TEST_F(ShellNotices, WithoutApplicationInformationTheUpdateNoticeIsSkippedWithAWarning) {
  // The start-up step that loads the information failed: reading it fails. No backend: no
  // connect attempt outlives the test.
  makeShellContainer(std::nullopt,
                     {appwriteClientProvider.overrideWithValue(AppwriteClient::unconfigured())});
  listen();
  publish(AppUpdateState::available(kNewRelease));
  EXPECT_TRUE(dialogTitles().isEmpty());
  EXPECT_TRUE(warnings().contains(
      "AppLifecycleListener: new version notice skipped: the application information is not "
      "loaded"))
      << warnings().join('\n').toStdString();
}

TEST_F(ShellNotices, ThePremiumNoticeIsClearedAndShownOnce) {
  listen();
  container->notifier(premiumExpiredNoticeProvider).setState(true);
  EXPECT_FALSE(container->read(premiumExpiredNoticeProvider));
  EXPECT_EQ(dialogTitles(), QStringList{"Premium subscription expired"});

  container->notifier(premiumExpiredNoticeProvider).setState(true);
  EXPECT_EQ(dialogTitles().size(), 1);
  EXPECT_TRUE(warnings().contains("PremiumExpiredDialog: premium expired dialog is already open"));
}

TEST_F(ShellNotices, ThePremiumNoticeOffersLaterOrTheProfile) {
  listen();
  Router& router = *container->read(routerProvider);
  const QString before = router.location();
  for (const int answer : {PremiumExpiredDialog::later, PremiumExpiredDialog::renewInProfile}) {
    SCOPED_TRACE(answer);
    container->notifier(premiumExpiredNoticeProvider).setState(true);
    DialogRequest* dialog = context->dialogs().current();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->kind(), "custom");
    EXPECT_TRUE(dialog->message().endsWith("You can renew your subscription in your Profile."));
    dialog->answer(answer);
    QCoreApplication::processEvents();
    EXPECT_EQ(router.location(), answer == PremiumExpiredDialog::later ? before : "/profile");
  }
}

TEST_F(ShellNotices, NoticesWithoutANavigatorAreDropped) {
  navigatorShown = false;
  listen();
  container->notifier(premiumExpiredNoticeProvider).setState(true);
  publish(AppUpdateState::available(kNewRelease));
  EXPECT_TRUE(dialogTitles().isEmpty());
  EXPECT_TRUE(container->read(premiumExpiredNoticeProvider)) << "stays raised until shown";
}

}  // namespace
}  // namespace velmorin
