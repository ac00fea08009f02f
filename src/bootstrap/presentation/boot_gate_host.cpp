#include "bootstrap/presentation/boot_gate_host.h"

#include "bootstrap/boot_sequence.h"
#include "bootstrap/bootstrap_gate.h"
#include "bootstrap/http_client_overrides.h"
#include "core/app_info/app_info_provider.h"
#include "core/async/fire_and_forget.h"
#include "core/directories/app_directories_provider.h"
#include "core/platform/system_proxy_owner.h"
#include "core/preferences/shared_preferences.h"
#include "core/state/async_provider.h"
#include "core/state/clock_provider.h"
#include "core/state/presentation/view_model.h"
#include "core/theme/system_appearance.h"
#include "core/theme/theme_controller.h"
#include "features/auth/notifier/account_effects_override.h"
#include "features/desktop/data/desktop_window.h"
#include "features/desktop/notifier/system_tray_notifier.h"
#include "features/desktop/notifier/window_notifier.h"
#include "features/settings/notifier/settings_maintenance.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <utility>

namespace velmorin {
namespace {

QCoro::Task<> openMainWindow(ProviderContainer& container) {
  co_await container.future(windowNotifierProvider);
  co_await container.notifier(windowNotifierProvider).open();
}

/// How long the gate waits for its window's first frame before it starts without one.
constexpr Millis kGateStartLimit{2000};

/// Starts the gate once: at the window's first frame or at the end of the wait, whichever comes
/// first. Owned by the first-frame connection, so it ends with the window or the host.
struct GateStart {
  BootstrapGate* gate = nullptr;
  TimerHandle limit;
  bool started = false;

  void run() {
    if (std::exchange(started, true)) return;
    gate->start();
  }
};

std::vector<Override> withProduction(std::vector<Override> overrides) {
  // The caller's overrides come last and so win over these.
  std::vector<Override> all = httpClientOverrides();
  all.insert(all.begin(), environmentProvider.overrideWithValue(Environment::prod));
  all.push_back(accountEffectsOverride());
  all.insert(all.end(), std::make_move_iterator(overrides.begin()),
             std::make_move_iterator(overrides.end()));
  return all;
}

}  // namespace

BootGateHost::BootGateHost(std::vector<Override> overrides, QObject* parent)
    : QObject(parent), container_(withProduction(std::move(overrides))) {}

BootGateHost::~BootGateHost() {
  trayBinding_.reset();
  windowBinding_.reset();
  if (ThemeController::shared() == theme_.get()) ThemeController::setShared(nullptr);
  delete gate_;
}

bool BootGateHost::show(QQmlApplicationEngine& engine, AppThemeMode themeMode,
                        std::function<void()> firstFrameBuilt) {
  BootGateServices services;
  ProviderContainer& container = container_;
  services.openWindow = [&container] { return openMainWindow(container); };
  services.runSteps = [](BootstrapGate& gate) { runMainBootstrap(gate); };
  // The engine does not run yet: the wipe needs no disconnect.
  services.clearAllDataAndRestart = [&container] {
    return clearAllDataAndRestart(container, ClearAllCaller::bootGate);
  };
  gate_ = new BootstrapGate(container_, Environment::prod, themeMode, std::move(services));
  connect(gate_, &BootstrapGate::changed, this, &BootGateHost::onGateChanged);

  installProviderContainer(engine, container_);
  // The first frame shows the background alone (the first screen fades in from nothing anyway);
  // the screen is built once that frame is on the screen.
  engine.setInitialProperties(
      {{QStringLiteral("gate"), QVariant::fromValue<QObject*>(gate_)},
       {QStringLiteral("appSource"),
        QUrl(QStringLiteral("qrc:/Velmorin/features/app/presentation/App.qml"))},
       {QStringLiteral("screenHeld"), true}});
  engine.load(QUrl(QStringLiteral("qrc:/Velmorin/bootstrap/presentation/BootstrapGateWindow.qml")));
  if (engine.rootObjects().isEmpty()) return false;
  window_ = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
  if (window_) {
    // Built but not shown: the window stays transparent until its first frame is complete.
    window_->setOpacity(0);
    // The gate's checks and steps build state, read files and start programs on this thread, in
    // the event loop's turns before the window's first frame: they start once that frame is
    // complete, or after a bounded wait for a window that draws nothing.
    const auto start = std::make_shared<GateStart>();
    start->gate = gate_;
    start->limit =
        container_.read(clockProvider)->singleShot(kGateStartLimit, [gate = start.get()] {
          gate->run();
        });
    connect(
        window_, &QQuickWindow::frameSwapped, this,
        [start, firstFrameBuilt = std::move(firstFrameBuilt)] {
          firstFrameBuilt();
          start->run();
        },
        Qt::SingleShotConnection);
    // The gate's window is the client's window: the window steps set it up and show it.
    container_.read(desktopWindowProvider)->attach(window_);
    return true;
  }
  gate_->start();
  return true;
}

void BootGateHost::releaseFirstFrame() {
  if (!window_) return;
  window_->setOpacity(1);
  window_->setProperty("screenHeld", false);
}

void BootGateHost::quit() {
  if (windowBinding_) {
    fireAndForget(container_.notifier(windowNotifierProvider).quit());
  } else {
    QCoreApplication::quit();
  }
}

void BootGateHost::giveProxyBackNow() {
  if (!container_.read(appDirectoriesProvider).hasValue()) return;
  // Immediate on Windows, where the registry is written in this process.
  QCoro::waitFor(container_.read(systemProxyOwnerProvider)->release());
}

void BootGateHost::raiseWindow() {
  if (window_) container_.notifier(windowNotifierProvider).raise();
}

void BootGateHost::onGateChanged() {
  if (theme_ || gate_->phase() != BootPhase::done) return;
  // The application's theme follows the stored mode; when start-up was cut short before the
  // preferences were loaded, it keeps the boot screens' mode for this run.
  appearance_ = std::make_unique<DesktopAppearance>();
  const bool stored = container_.read(sharedPreferencesProvider).hasValue();
  theme_ = std::make_unique<ThemeController>(stored ? &container_ : nullptr, *appearance_);
  if (!stored) {
    fireAndForget(theme_->changeMode(gate_->themeMode()));  // in memory: done at once
  }
  ThemeController::setShared(theme_.get());
  // From now on the window's close button hides to the tray or quits ("quit_on_close"), and the
  // tray icon's clicks act.
  windowBinding_ = std::make_unique<WindowBinding>(container_);
  trayBinding_ = std::make_unique<TrayBinding>(container_);
}

}  // namespace velmorin
