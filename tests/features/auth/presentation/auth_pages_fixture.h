#pragma once

// The account pages' tests: a state container over the local backend with one user, a router,
// a counted stand-in for the server catalogue, an optional fake clock, optionally a TV device,
// and the toasts the pages show.

#include "build_settings.h"
#include "core/appwrite/cookie_storage.h"
#include "core/auth/current_user.h"
#include "core/platform/tv_device.h"
#include "core/preferences/shared_preferences.h"
#include "core/router/router_provider.h"
#include "core/state/clock_provider.h"
#include "core/storage/secure_storage.h"
#include "core/storage/secure_storage_provider.h"
#include "core/widget/view_context.h"
#include "features/auth/notifier/account_effects_override.h"
#include "features/auth/presentation/auth_form_view_model.h"
#include "features/server/notifier/server_list.h"
#include "support/await_task.h"
#include "support/fake_clock.h"
#include "support/local_backend.h"
#include "support/wait.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace velmorin::test {

inline const QString kAuthEmail = QStringLiteral("user@velmorin.test");
inline const QString kAuthPassword = QStringLiteral("correct-horse-1");

class AuthPagesFixture : public ::testing::Test {
 protected:
  /// `fakeClock`: the container's clock is `clock`, which moves only on `clock.advance`.
  /// `tvDevice`: the client runs on a TV device.
  explicit AuthPagesFixture(bool fakeClock = false, bool tvDevice = false)
      : fakeClock_(fakeClock), tvDevice_(tvDevice) {}

  void SetUp() override {
    local.backend.addUser(kAuthEmail, kAuthPassword, QStringLiteral("Sample"));
    const QString folder = dir.path();
    std::vector<Override> overrides{
        sharedPreferencesProvider.overrideWith(
            [folder](Ref) { return loadSharedPreferences(folder); }),
        secureStorageProvider.overrideWithValue(std::make_shared<SecureStorage>(
            folder + QStringLiteral("/secure.bin"),
            DataProtector(folder + QStringLiteral("/k.key"), settings::kDpapiEntropy))),
        appwriteClientProvider.overrideWithValue(
            AppwriteClient(local.config(std::make_shared<MemoryCookieStorage>()))),
        routerProvider.overrideWith(
            [](Ref&) { return std::make_shared<Router>(Router::Options{}); }),
        serverListProvider.overrideWith([this](Ref) {
          ++serverListBuilds;
          return StreamController<QList<ServerEntity>>::behavior({}).stream();
        }),
        // The account's effects on the rest of the client, as the client installs them.
        accountEffectsOverride()};
    if (fakeClock_) overrides.push_back(clockProvider.overrideWithValue(&clock));
    if (tvDevice_)
      overrides.push_back(
          isTvDeviceProvider.overrideWith([](Ref) -> QCoro::Task<bool> { co_return true; }));
    container = std::make_unique<ProviderContainer>(std::move(overrides));
    await(container->future(sharedPreferencesProvider));
    routerSub = container->listen(routerProvider, [](const auto&) {});
    userSub = container->listen(currentUserProvider, [](const auto&) {});
    EXPECT_TRUE(test::waitUntil([&] { return !container->read(currentUserProvider).isLoading(); }));
  }

  /// Binds `viewModel` to the container and to the test's toasts.
  template <class ViewModelT>
  ViewModelT* attach(ViewModelT* viewModel) {
    viewModel->setContext(&context);
    viewModel->attach(*container);
    return viewModel;
  }

  /// "kind:message" of every toast shown.
  QStringList toasts() const {
    QStringList texts;
    for (const ToastItem& item : context.toasts().toasts())
      texts << toastKindName(item.kind) + QLatin1Char(':') + item.message;
    return texts;
  }
  QString location() { return container->read(routerProvider)->location(); }
  /// The signed-in user of the moment, if any.
  std::optional<AppwriteUser> user() {
    const auto state = container->read(currentUserProvider);
    const auto* value = state.valueOrNull();
    return value ? *value : std::nullopt;
  }
  /// Requests the backend received with `method` on `path` ("/v1/account").
  int requestsTo(const QByteArray& method, const QString& path) const {
    int count = 0;
    for (const auto& request : local.host.requests())
      count += request.method == method && request.path == path;
    return count;
  }

  QTemporaryDir dir;
  LocalBackend local;
  FakeClock clock;
  ViewContext context;
  int serverListBuilds = 0;
  std::unique_ptr<ProviderContainer> container;
  ProviderSubscription routerSub;
  ProviderSubscription userSub;

 private:
  bool fakeClock_;
  bool tvDevice_;
};

inline void typeText(QWindow* window, const QString& text) {
  for (const QChar c : text) QTest::keyClick(window, c.toLatin1());
}

}  // namespace velmorin::test
