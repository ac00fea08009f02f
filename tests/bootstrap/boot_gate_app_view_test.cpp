// "Launch as is" after a start-up step failed before the preferences were loaded: the gate's
// window swaps its boot screen for the real application view, which then runs without the
// loaded store.
#include "../features/app/shell_test_support.h"
#include "boot_gate_test_support.h"

#include "core/async/fire_and_forget.h"
#include "core/localization/boot_translations.h"
#include "core/localization/current_translations.h"
#include "core/localization/translations.h"
#include "core/preferences/shared_preferences.h"
#include "core/state/presentation/view_model.h"
#include "support/qml_page.h"
#include "support/wait.h"

#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

using namespace shell_test;

/// The step runner's stand-in: the working directories' step (row 7) fails and waits for the
/// user, as when the data folder is a plain file.
QCoro::Task<> failWorkingDirectories(BootstrapGate& gate) {
  const bool retry = co_await gate.onStepError(7, QStringLiteral("Not a directory"));
  (void)retry;
}

QQuickItem* findItem(QQuickItem* root, const QString& name) {
  if (!root) return nullptr;
  if (root->objectName() == name) return root;
  for (QQuickItem* child : root->childItems())
    if (QQuickItem* found = findItem(child, name)) return found;
  return nullptr;
}

class BootGateAppView : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    // The data folder is a plain file: the store never loads.
    const QString notAFolder = dir.filePath(QStringLiteral("data"));
    QFile file(notAFolder);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    makeShellContainer(
        std::nullopt,
        {sharedPreferencesProvider.overrideWith(
             [notAFolder](Ref) { return loadSharedPreferences(notAFolder); }),
         probeNetworkProvider.overrideWithValue(net),
         connectivityTargetsProvider.overrideWithValue(boot_test::fakeTargets()),
         windowsProxyUtilsProvider.overrideWithValue(std::make_shared<boot_test::FakeProxyUtils>()),
         appwriteConnectorProvider.overrideWithValue(connector)});
  }
  void TearDown() override {
    engine.reset();
    gate.reset();
    test::drainEvents();
    CurrentTranslations::instance().setRoot(buildTranslations(AppLocale::en));
    ShellFixture::TearDown();
  }

  std::shared_ptr<boot_test::FakeProbeNetwork> net =
      std::make_shared<boot_test::FakeProbeNetwork>(clock);
  std::shared_ptr<ScriptedAppwriteConnector> connector =
      std::make_shared<ScriptedAppwriteConnector>(clock,
                                                  std::vector<ScriptedAppwriteConnector::Step>{},
                                                  ScriptedAppwriteConnector::Outcome::hang);
  std::unique_ptr<BootstrapGate> gate;
  std::unique_ptr<QQmlApplicationEngine> engine;
};

TEST_F(BootGateAppView, LaunchAsIsAfterAnEarlyStepFailedShowsTheApplication) {
  BootGateServices services;
  services.runSteps = [](BootstrapGate& g) { fireAndForget(failWorkingDirectories(g)); };
  services.quit = [] {};
  gate = std::make_unique<BootstrapGate>(*container, Environment::prod, AppThemeMode::dark,
                                         std::move(services));
  test::WarningCollector warnings;
  engine = std::make_unique<QQmlApplicationEngine>();
  installProviderContainer(*engine, *container);
  engine->addImportPath(QStringLiteral("qrc:/"));
  engine->setInitialProperties(
      {{QStringLiteral("gate"), QVariant::fromValue<QObject*>(gate.get())},
       {QStringLiteral("appSource"),
        QUrl(QStringLiteral("qrc:/Velmorin/features/app/presentation/App.qml"))}});
  engine->load(
      QUrl(QStringLiteral("qrc:/Velmorin/bootstrap/presentation/BootstrapGateWindow.qml")));
  ASSERT_FALSE(engine->rootObjects().isEmpty());
  auto* window = qobject_cast<QQuickWindow*>(engine->rootObjects().constFirst());
  ASSERT_TRUE(window);

  // Offline at once (the user skipped the checks), then the early step fails.
  gate->start();
  gate->goOffline();
  ASSERT_TRUE(test::waitUntil([&] { return gate->stepErrorPending(); }));
  EXPECT_EQ(gate->failedStepIndex(), 7);

  gate->forceFinish();
  EXPECT_EQ(gate->phase(), BootPhase::done);
  // The application's shell is shown, in the language of the boot screens.
  ASSERT_TRUE(test::waitUntil(
      [&] { return findItem(window->contentItem(), QStringLiteral("adaptiveRootScaffold")); }));
  test::drainEvents();
  EXPECT_EQ(CurrentTranslations::instance().locale(), bootTranslations()->locale());
  EXPECT_TRUE(warnings.warnings().isEmpty()) << warnings.warnings().join('\n').toStdString();
}

}  // namespace
}  // namespace velmorin
