#pragma once

// A container whose backend is the local backend peer, with a signed-in sample user (or nobody)
// and a fake clock, for the subscription, plans and payment tests.

#include "core/appwrite/appwrite_account.h"
#include "core/appwrite/cookie_storage.h"
#include "core/auth/current_user.h"
#include "core/localization/locale_preferences.h"
#include "core/localization/translations.h"
#include "core/logger/log_printers.h"
#include "core/logger/log_root.h"
#include "core/state/clock_provider.h"
#include "core/state/provider_container.h"
#include "support/await_task.h"
#include "support/fake_clock.h"
#include "support/local_backend.h"
#include "support/wait.h"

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

/// Counts the failed tries of the backend reads ("Error fetching …"); each but the last is
/// followed by a sleep on the clock.
class FailedTries final : public LogPrinter {
 public:
  void print(const LogRecord& record) override {
    count += record.message.startsWith(QLatin1String("Error fetching ")) ? 1 : 0;
  }
  int count = 0;
};

class BackendFixture {
 public:
  BackendFixture() : client(local.config(std::make_shared<MemoryCookieStorage>())) {
    log_root::set(failedTries, LogThreshold::All);
  }
  ~BackendFixture() { log_root::set(nullptr, LogThreshold::All); }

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

  /// Turns the event loop until `done`. The reads sleep on the fake clock between tries: after
  /// each failed try the clock moves past that sleep (2 s, then 4 s) and not as far as a read's
  /// own limit (10 s), so fake time never runs out a request still on its way.
  bool runUntil(const std::function<bool()>& done) {
    for (;;) {
      if (!test::waitUntil([&] { return done() || failedTries->count > triesSlept_; }))
        return false;
      if (done()) return true;
      ++triesSlept_;
      clock.advance(Millis(5000));
    }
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
  std::shared_ptr<FailedTries> failedTries = std::make_shared<FailedTries>();

 private:
  int triesSlept_ = 0;
};

}  // namespace velmorin::subscription_test
