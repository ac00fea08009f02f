#pragma once

#include "build_settings.h"
#include "core/preferences/prefs_test_support.h"
#include "core/state/clock_provider.h"
#include "core/storage/secure_storage.h"
#include "core/storage/secure_storage_provider.h"
#include "core/widget/view_context.h"
#include "features/connection/data/connection_repository_provider.h"
#include "features/connection/fake_connection_repository.h"
#include "support/shell_stand_in.h"

#include "support/fake_clock.h"
#include "support/qml_page.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QQuickItem>
#include <QTest>

#include <memory>
#include <vector>

namespace velmorin::option_pages_test {

/// A run with real preference and secure stores in a temporary folder, a fake connection, a
/// fake clock, and a window context on which the pages show their toasts and dialogs.
class Fixture : public prefs_test::PrefsFixture {
 protected:
  void SetUp() override {
    PrefsFixture::SetUp();
    context = std::make_unique<ViewContext>(clock);
  }
  void TearDown() override {
    shell.reset();
    container.reset();
    context.reset();
    PrefsFixture::TearDown();
  }

  /// Makes the container; `extra` overrides come on top of the stores, connection and clock.
  void start(std::vector<Override> extra = {}) {
    const QString folder = dir.path();
    auto secure = std::make_shared<SecureStorage>(
        dir.filePath(QStringLiteral("secure/secure.bin")),
        DataProtector(dir.filePath(QStringLiteral("keys/k.key")), settings::kDpapiEntropy));
    std::vector<Override> overrides{sharedPreferencesProvider.overrideWith(
                                        [folder](Ref) { return loadSharedPreferences(folder); }),
                                    secureStorageProvider.overrideWithValue(secure),
                                    connectionRepositoryProvider.overrideWithValue(repo),
                                    clockProvider.overrideWithValue(&clock)};
    for (auto& o : extra) overrides.push_back(std::move(o));
    container = std::make_unique<ProviderContainer>(std::move(overrides));
    prefs_test::run(container->future(sharedPreferencesProvider));
    if (shellShown) shell = std::make_unique<test::ShellStandIn>(*container, *context);
  }

  static void settle() { test::drainEvents(); }
  /// Turns the event loop until `done` holds (the preference writes finish on a worker);
  /// answers whether it held.
  template <typename F>
  static bool waitUntil(F done) {
    return test::waitUntil(std::move(done));
  }
  /// The item named `name` on the page, searched through the item tree as well: items made by a
  /// Repeater or a ListView have no object parent. Nullptr when there is none.
  static QQuickItem* item(const test::QmlPage& page, const QString& name) {
    if (auto* found = page.find<QQuickItem>(name)) return found;
    return page.window() ? itemIn(page.window()->contentItem(), name) : nullptr;
  }
  /// Clicks the centre of that item; false when there is none.
  static bool click(const test::QmlPage& page, const QString& name) {
    QQuickItem* target = item(page, name);
    if (!target) return false;
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(page.window(), Qt::LeftButton, {}, centre.toPoint());
    return true;
  }
  /// The messages of the toasts now shown on the context.
  QStringList toasts() const {
    QStringList messages;
    for (const auto& toast : context->toasts().toasts()) messages.append(toast.message);
    return messages;
  }

  static QQuickItem* itemIn(QQuickItem* root, const QString& name) {
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems()) {
      if (auto* found = itemIn(child, name)) return found;
    }
    return nullptr;
  }

  std::shared_ptr<test::FakeConnectionRepository> repo =
      std::make_shared<test::FakeConnectionRepository>();
  FakeClock clock;
  std::unique_ptr<ViewContext> context;
  std::unique_ptr<ProviderContainer> container;
  /// Set before start(): the context stands in for the shown shell.
  bool shellShown = false;
  std::unique_ptr<test::ShellStandIn> shell;
};

}  // namespace velmorin::option_pages_test
