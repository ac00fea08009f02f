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
#include "support/urdu_letters.h"
#include "support/wait.h"

#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <functional>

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
  /// The gate's window; an early step fails and the user launches the application as is.
  /// The window once it shows the application's shell, or nullptr.
  QQuickWindow* launchAsIs() {
    BootGateServices services;
    services.runSteps = [](BootstrapGate& g) { fireAndForget(failWorkingDirectories(g)); };
    services.quit = [] {};
    gate = std::make_unique<BootstrapGate>(*container, Environment::prod, AppThemeMode::dark,
                                           std::move(services));
    engine = std::make_unique<QQmlApplicationEngine>();
    installProviderContainer(*engine, *container);
    engine->addImportPath(QStringLiteral("qrc:/"));
    engine->setInitialProperties(
        {{QStringLiteral("gate"), QVariant::fromValue<QObject*>(gate.get())},
         {QStringLiteral("appSource"),
          QUrl(QStringLiteral("qrc:/Velmorin/features/app/presentation/App.qml"))}});
    engine->load(
        QUrl(QStringLiteral("qrc:/Velmorin/bootstrap/presentation/BootstrapGateWindow.qml")));
    if (engine->rootObjects().isEmpty()) return nullptr;
    auto* window = qobject_cast<QQuickWindow*>(engine->rootObjects().constFirst());
    if (!window) return nullptr;

    // Offline at once (the user skipped the checks), then the early step fails.
    gate->start();
    gate->goOffline();
    if (!test::waitUntil([&] { return gate->stepErrorPending(); })) return nullptr;
    EXPECT_EQ(gate->failedStepIndex(), 7);

    gate->forceFinish();
    EXPECT_EQ(gate->phase(), BootPhase::done);
    // The application's shell is shown, in the language of the boot screens.
    if (!test::waitUntil([&] {
          return findItem(window->contentItem(), QStringLiteral("adaptiveRootScaffold"));
        }))
      return nullptr;
    return window;
  }

  std::unique_ptr<BootstrapGate> gate;
  std::unique_ptr<QQmlApplicationEngine> engine;
};

TEST_F(BootGateAppView, LaunchAsIsAfterAnEarlyStepFailedShowsTheApplication) {
  test::WarningCollector warnings;
  QQuickWindow* window = launchAsIs();
  ASSERT_TRUE(window);
  test::drainEvents();
  EXPECT_EQ(CurrentTranslations::instance().locale(), bootTranslations()->locale());
  EXPECT_TRUE(warnings.warnings().isEmpty()) << warnings.warnings().join('\n').toStdString();
}

// The application's pages live in the gate's window: their labels take the theme's family,
// which draws Urdu's letters itself so that they join (heh goal and yeh barree are missing from
// the default face, and a letter from another font stands apart from its neighbours).
TEST_F(BootGateAppView, InUrduTheLabelsOfAPageDrawEveryLetterInOneFont) {
  if (!test::urduFontInstalled())
    GTEST_SKIP() << "no font with Urdu's letters (scripts/install-deps.sh installs them)";
  QQuickWindow* window = launchAsIs();
  ASSERT_TRUE(window);
  // The page the shell shows (the intro here: the store never loaded), now in Urdu.
  CurrentTranslations::instance().setRoot(buildTranslations(AppLocale::ur));
  QQuickItem* page = window->contentItem();
  // Every label of the page with Urdu's own letters.
  QList<QQuickItem*> urdu;
  const std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
    const QString text = item->property("text").toString();
    if (item->inherits("QQuickText") &&
        (text.contains(QChar(0x06C1)) || text.contains(QChar(0x06D2))))
      urdu << item;
    for (QQuickItem* child : item->childItems()) collect(child);
  };
  ASSERT_TRUE(test::waitUntil([&] {
    urdu.clear();
    collect(page);
    return !urdu.isEmpty();
  }));
  for (QQuickItem* label : urdu) {
    const QString family = label->property("font").value<QFont>().family();
    EXPECT_TRUE(test::drawsUrdusLetters(family))
        << label->property("text").toString().toStdString() << ": " << family.toStdString();
  }
}

}  // namespace
}  // namespace velmorin
