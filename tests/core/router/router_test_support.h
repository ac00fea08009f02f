#pragma once

#include "core/appwrite/appwrite_account.h"
#include "core/async/completer.h"
#include "core/auth/auth_notice.h"
#include "core/auth/current_user.h"
#include "core/preferences/prefs_test_support.h"
#include "core/router/app_lifecycle.h"
#include "core/router/router_listenable.h"
#include "core/router/router_provider.h"
#include "core/state/clock_provider.h"
#include "support/fake_clock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace velmorin::router_test {

using prefs_test::run;

/// A current user that starts signed in as `user` (or signed out) and counts sign-outs.
class FakeCurrentUser final : public CurrentUser {
 public:
  explicit FakeCurrentUser(std::optional<AppwriteUser> user) : user_(std::move(user)) {}
  QCoro::Task<std::optional<AppwriteUser>> build() override {
    co_return std::optional<AppwriteUser>(user_);
  }
  QCoro::Task<> logout() override {
    ++logouts;
    user_.reset();
    setState(AsyncValue<std::optional<AppwriteUser>>::data(std::nullopt));
    co_return;
  }
  int logouts = 0;

 private:
  std::optional<AppwriteUser> user_;
};

/// An account handle whose every request waits until the test answers it.
class FakeAccount final : public AppwriteAccount {
 public:
  QCoro::Task<AppwriteUser> get() override {
    ++requests;
    Completer<AppwriteUser> answer;
    pending.push_back(answer);
    return answer.future();
  }
  /// Answers the oldest open request with a failure of the backend with `code`.
  void failWith(int code) {
    auto c = pending.front();
    pending.erase(pending.begin());
    c.completeError(AppwriteException(code, QStringLiteral("answer %1").arg(code)));
  }
  void succeed() {
    auto c = pending.front();
    pending.erase(pending.begin());
    c.complete(AppwriteUser{QStringLiteral("u1"), QStringLiteral("a@b.c")});
  }
  int requests = 0;
  std::vector<Completer<AppwriteUser>> pending;
};

/// A container with a temporary preference store, a fake clock, a lifecycle the test emits
/// on, and fakes of the account services.
class RouterFixture : public prefs_test::PrefsFixture {
 protected:
  void SetUp() override {
    PrefsFixture::SetUp();
    makeContainer(std::nullopt);
  }
  void TearDown() override {
    routerSub_.reset();
    container.reset();
    // Requests left unanswered end (abandoned), so their waiters do not outlive the test.
    account->pending.clear();
    PrefsFixture::TearDown();
  }

  /// `more`: further overrides (the data of the pages a test shows).
  void makeContainer(std::optional<AppwriteUser> user, std::vector<Override> more = {}) {
    routerSub_.reset();
    container.reset();
    const QString folder = dir.path();
    user_ = std::move(user);
    auto u = user_;
    auto all = overrides(sharedPreferencesProvider.overrideWith(
                             [folder](Ref) { return loadSharedPreferences(folder); }),
                         u);
    for (auto& o : more) all.push_back(std::move(o));
    container = std::make_unique<ProviderContainer>(std::move(all));
  }

  /// The fixture's fakes with `store` as the preference store.
  std::vector<Override> overrides(Override store, std::optional<AppwriteUser> user = std::nullopt) {
    return {store, clockProvider.overrideWithValue(&clock),
            appLifecycleProvider.overrideWithValue(lifecycle),
            appwriteAccountProvider.overrideWithValue(account),
            currentUserProvider.overrideWith(
                [user] { return std::make_shared<FakeCurrentUser>(user); })};
  }

  /// Stores "intro_completed" before the container reads it.
  void storeIntroCompleted(bool done) {
    auto store = run(PreferenceStore::load(dir.path()));
    ASSERT_TRUE(run(store->setBool(QStringLiteral("intro_completed"), done)));
  }

  /// The router, kept alive by this fixture, with its refresh source built.
  Router& router() {
    if (!routerSub_) {
      routerSub_ = std::make_shared<ProviderSubscription>(
          container->listen(routerProvider, [](const std::shared_ptr<Router>&) {}));
      run(container->future(routerListenableProvider));
    }
    return *container->read(routerProvider);
  }
  FakeCurrentUser& currentUser() {
    return static_cast<FakeCurrentUser&>(container->notifier(currentUserProvider));
  }
  RouterListenable& listenable() { return container->notifier(routerListenableProvider); }

  FakeClock clock;
  std::shared_ptr<AppLifecycle> lifecycle = std::make_shared<AppLifecycle>();
  std::shared_ptr<FakeAccount> account = std::make_shared<FakeAccount>();
  std::unique_ptr<ProviderContainer> container;

 private:
  std::optional<AppwriteUser> user_;
  std::shared_ptr<ProviderSubscription> routerSub_;
};

}  // namespace velmorin::router_test
