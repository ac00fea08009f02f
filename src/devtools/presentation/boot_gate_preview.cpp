#include "devtools/presentation/boot_gate_preview.h"

#include "bootstrap/bootstrap_gate.h"
#include "bootstrap/connectivity.h"
#include "core/app_info/app_info_provider.h"
#include "core/appwrite/appwrite_client.h"
#include "core/platform/system_proxy.h"
#include "core/state/clock_provider.h"
#include "core/state/presentation/view_model.h"
#include "core/state/provider_container.h"

#include <QQmlApplicationEngine>

namespace velmorin {
namespace {

using namespace std::chrono_literals;

class PreviewProbeNetwork final : public ProbeNetwork {
 public:
  explicit PreviewProbeNetwork(bool reachable) : reachable_(reachable) {}
  QCoro::Task<bool> tcpConnect(QString, quint16, Millis) override { co_return bool(reachable_); }
  QCoro::Task<bool> httpHead(QString, Millis) override { co_return bool(reachable_); }

 private:
  bool reachable_;
};

class PreviewProxyUtils final : public WindowsProxyUtils {
 public:
  explicit PreviewProxyUtils(bool enabled) : enabled_(enabled) {}
  QCoro::Task<bool> isProxyEnabled() override { co_return bool(enabled_); }
  QCoro::Task<> disableProxy() override {
    enabled_ = false;
    co_return;
  }

 private:
  bool enabled_;
};

}  // namespace

bool showBootGatePreview(QQmlApplicationEngine& engine, const QString& scene) {
  const QString name = scene.section(QLatin1Char(':'), 0, 0);
  const QString mode = scene.section(QLatin1Char(':'), 1, 1);
  if (!QStringList{QStringLiteral("proxy"), QStringLiteral("nointernet"), QStringLiteral("stages"),
                   QStringLiteral("fatal")}
           .contains(name))
    return false;

  using Stage = AppwriteConnectStage;
  using Status = AppwriteStageStatus;
  auto connector = std::make_shared<ScriptedAppwriteConnector>(
      Clock::system(),
      std::vector<ScriptedAppwriteConnector::Step>{{0ms, Stage::ip, Status::running},
                                                   {1500ms, Stage::ip, Status::failed},
                                                   {0ms, Stage::cdn, Status::running}},
      name == QLatin1String("fatal") ? ScriptedAppwriteConnector::Outcome::connect
                                     : ScriptedAppwriteConnector::Outcome::hang,
      1000ms);
  auto* container = new ProviderContainer(
      {environmentProvider.overrideWithValue(Environment::prod),
       probeNetworkProvider.overrideWithValue(
           std::make_shared<PreviewProbeNetwork>(name != QLatin1String("nointernet"))),
       windowsProxyUtilsProvider.overrideWithValue(
           std::make_shared<PreviewProxyUtils>(name == QLatin1String("proxy"))),
       appwriteConnectorProvider.overrideWithValue(connector)});
  BootGateServices services;
  services.runSteps = [](BootstrapGate& gate) {
    gate.steps().setMany(
        {{kFirstInitStepRow, StepStatus::done}, {kFirstInitStepRow + 1, StepStatus::failed}});
    gate.failBooting(QStringLiteral("The VPN core could not be loaded: libcore.so is missing."));
  };
  auto* gate =
      new BootstrapGate(*container, Environment::prod,
                        mode.isEmpty() ? AppThemeMode::dark : appThemeModeFromName(mode), services);
  installProviderContainer(engine, *container);
  engine.setInitialProperties({{QStringLiteral("gate"), QVariant::fromValue<QObject*>(gate)}});
  engine.load(QUrl(QStringLiteral("qrc:/Velmorin/bootstrap/presentation/BootstrapGateWindow.qml")));
  gate->start();
  return !engine.rootObjects().isEmpty();
}

}  // namespace velmorin
