#pragma once

// A container whose backend is the local backend peer, with a signed-in sample user (or nobody)
// and a fake clock, for the subscription, plans and payment tests.

#include "core/appwrite/appwrite_account.h"
#include "core/appwrite/cookie_storage.h"
#include "core/auth/current_user.h"
#include "core/localization/locale_preferences.h"
#include "core/localization/translations.h"
#include "core/state/clock_provider.h"
#include "core/state/provider_container.h"
#include "support/await_task.h"
#include "support/fake_clock.h"
#include "support/local_backend.h"

#include <QCoreApplication>
#include <QThread>

#include <functional>
#include <memory>

namespace velmorin::subscription_test {

/// A current user fixed by the test.
class FixedCurrentUser : public CurrentUser {
 public:
  explicit FixedCurrentUser(std::optional<AppwriteUser> user) : user_(std::move(user)) {}
  QCoro::Task<std::optional<AppwriteUser>> build() override {
    co_return std::optional<AppwriteUser>(user_);
  }

 private:
  std::optional<AppwriteUser> user_;
};

inline const QString kPassword = QStringLiteral("sample-pass-1");

class BackendFixture {
 public:
  BackendFixture() : client(local.config(std::make_shared<MemoryCookieStorage>())) {}

  /// Adds a user and signs the client in as that user.
  AppwriteUser signIn(const QString& email = QStringLiteral("a@velmorin.test")) {
    local.backend.addUser(email, kPassword, QStringLiteral("Sample"));
    AppwriteAccount account(client);
    test::await(account.createEmailPasswordSession(email, kPassword));
    return test::await(account.get());
  }

  /// The container; `user` nothing: signed out.
  std::unique_ptr<ProviderContainer> makeContainer(std::optional<AppwriteUser> user,
                                                   std::vector<Override> more = {}) {
    std::vector<Override> overrides{
        clockProvider.overrideWithValue(&clock),
        translationsProvider.overrideWithValue(Translations::build()),
        appwriteClientProvider.overrideWithValue(client),
        currentUserProvider.overrideWith(
            [user] { return std::make_shared<FixedCurrentUser>(user); }),
    };
    for (auto& o : more) overrides.push_back(std::move(o));
    return std::make_unique<ProviderContainer>(std::move(overrides));
  }

  /// Runs the event loop, moving the fake clock on by 100 ms per turn, until `done`.
  bool runUntil(const std::function<bool()>& done, int turns = 3000) {
    for (int i = 0; i < turns && !done(); ++i) {
      clock.advance(Millis(100));
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      QThread::msleep(1);
    }
    return done();
  }

  int requestsTo(const QString& pathPart) const {
    int n = 0;
    for (const auto& r : local.host.requests()) n += r.path.contains(pathPart) ? 1 : 0;
    return n;
  }

  QJsonObject subscriptionDocument(
      const QString& userId, const QString& planId, const QString& created,
      const QString& startDate = QStringLiteral("2026-01-01T00:00:00.000+00:00")) {
    return {{QStringLiteral("userId"), userId},
            {QStringLiteral("planId"), planId},
            {QStringLiteral("status"), QStringLiteral("active")},
            {QStringLiteral("startDate"), startDate},
            {QStringLiteral("endDate"), QStringLiteral("2027-01-01T00:00:00.000+00:00")},
            {QStringLiteral("$createdAt"), created}};
  }

  FakeClock clock;
  test::LocalBackend local;
  AppwriteClient client;
};

}  // namespace velmorin::subscription_test
