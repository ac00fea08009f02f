#include "bootstrap/presentation/boot_screen_model.h"

#include "bootstrap/bootstrap_gate.h"
#include "core/localization/app_locale.h"
#include "core/localization/boot_translations.h"
#include "core/localization/translations.h"
#include "core/theme/system_appearance.h"

#include <QColor>

#include <cmath>

namespace velmorin {
namespace {

QString statusName(StepStatus status) {
  switch (status) {
    case StepStatus::pending:
      return QStringLiteral("pending");
    case StepStatus::running:
      return QStringLiteral("running");
    case StepStatus::done:
      return QStringLiteral("done");
    case StepStatus::failed:
      return QStringLiteral("failed");
    case StepStatus::skipped:
      return QStringLiteral("skipped");
  }
  return {};
}

}  // namespace

BootScreenModel::BootScreenModel(QObject* parent)
    : QObject(parent), appearance_(std::make_unique<DesktopAppearance>()) {
  connect(appearance_.get(), &SystemAppearance::changed, this, &BootScreenModel::updateColors);
  updateColors();
}

BootScreenModel::~BootScreenModel() = default;

QObject* BootScreenModel::gate() const { return gate_; }

void BootScreenModel::setGate(QObject* gate) {
  auto* next = qobject_cast<BootstrapGate*>(gate);
  if (next == gate_) return;
  if (gate_) disconnect(gate_, nullptr, this, nullptr);
  gate_ = next;
  listedBefore_.clear();
  if (gate_) {
    connect(gate_, &BootstrapGate::changed, this, &BootScreenModel::changed);
    connect(&gate_->steps(), &BootSteps::published, this, &BootScreenModel::updateRows);
  }
  updateColors();
  updateRows();
  Q_EMIT gateChanged();
  Q_EMIT changed();
}

QString BootScreenModel::phase() const {
  if (!gate_) return {};
  const BootPhase p = gate_->phase();
  return p == BootPhase::proxyCheck && !gate_->proxyQuestionPending() ? QStringLiteral("checking")
                                                                      : bootPhaseName(p);
}

QString BootScreenModel::statusLine() const {
  const auto& screen = bootT().bootstrap().screen();
  if (!gate_) return screen.initializing();
  switch (gate_->phase()) {
    case BootPhase::proxyCheck:
      return gate_->proxyQuestionPending() ? screen.proxyDetected() : screen.initializing();
    case BootPhase::noInternet:
      return screen.noInternet();
    case BootPhase::netError:
      return screen.netError();
    default:
      return screen.initializing();
  }
}

QString BootScreenModel::errorMessage() const {
  if (!gate_) return {};
  const BootPhase p = gate_->phase();
  return p == BootPhase::netError || p == BootPhase::fatalError ? gate_->errorMessage() : QString();
}

bool BootScreenModel::stepErrorPending() const { return gate_ && gate_->stepErrorPending(); }

QString BootScreenModel::stepErrorText() const {
  return gate_ ? gate_->stepErrorText() : QString();
}

QString BootScreenModel::stepErrorTitle() const {
  if (!gate_) return {};
  const int index = gate_->failedStepIndex();
  const QString step = index >= 0 && index < gate_->steps().size()
                           ? gate_->steps().label(index)
                           : bootT().bootstrap().steps().unknown();
  return bootT().bootstrap().stepError().title(step);
}

bool BootScreenModel::alert() const {
  if (!gate_) return false;
  const BootPhase p = gate_->phase();
  return gate_->proxyQuestionPending() || p == BootPhase::noInternet || p == BootPhase::netError ||
         gate_->stepErrorPending();
}

QString BootScreenModel::counterText() const {
  if (!gate_) return {};
  const auto& rows = gate_->steps().value();
  return QStringLiteral("%1 / %2").arg(finishedRows(rows)).arg(rows.size());
}

double BootScreenModel::progress() const {
  return gate_ ? finishedFraction(gate_->steps().value()) : 0.0;
}

QString BootScreenModel::percentText(double fraction) {
  return QString::number(std::lround(fraction * 100.0)) + QLatin1Char('%');
}

void BootScreenModel::updateRows() {
  rows_.clear();
  if (gate_) {
    const auto& rows = gate_->steps().value();
    QSet<int> listed;
    for (const int index : listedRows(rows)) {
      const BootStep& row = *rows[index];
      rows_.append(QVariantMap{{QStringLiteral("index"), index},
                               {QStringLiteral("label"), row.label},
                               {QStringLiteral("status"), statusName(row.status)},
                               {QStringLiteral("isStage"), row.isStage},
                               {QStringLiteral("fresh"), !listedBefore_.contains(index)}});
      listed.insert(index);
    }
    listedBefore_ = listed;
  }
  Q_EMIT rowsChanged();
}

void BootScreenModel::updateColors() {
  const AppThemeMode mode = gate_ ? gate_->themeMode() : AppThemeMode::dark;
  dark_ = bootstrapIsDark(mode, appearance_->isDark());
  const bool trueBlack = dark_ && mode == AppThemeMode::black;
  const ColorScheme scheme = bootstrapScheme(
      dark_ ? ColorScheme::Brightness::dark : ColorScheme::Brightness::light, trueBlack);
  colors_ = BootPalette(BootColors::fromScheme(scheme, trueBlack), scheme.onPrimary);
  Q_EMIT colorsChanged();
}

bool BootScreenModel::rightToLeft() const {
  return writingDirection(bootT().locale()) == Qt::RightToLeft;
}

QVariantMap BootScreenModel::texts() const {
  const auto& b = bootT().bootstrap();
  return {
      {QStringLiteral("appTitle"), bootT().general().appTitle()},
      {QStringLiteral("screen.diagnostics"), b.screen().diagnostics()},
      {QStringLiteral("screen.proxyDetected"), b.screen().proxyDetected()},
      {QStringLiteral("screen.noInternet"), b.screen().noInternet()},
      {QStringLiteral("screen.netError"), b.screen().netError()},
      {QStringLiteral("screen.skipOffline"), b.screen().skipOffline()},
      {QStringLiteral("screen.statusChecking"), b.screen().statusChecking()},
      {QStringLiteral("screen.statusInitializing"), b.screen().statusInitializing()},
      {QStringLiteral("screen.statusError"), b.screen().statusError()},
      {QStringLiteral("screen.statusSkipped"), b.screen().statusSkipped()},
      {QStringLiteral("skip"), b.skip()},
      {QStringLiteral("retry"), b.retry()},
      {QStringLiteral("launchAsIs"), b.launchAsIs()},
      {QStringLiteral("proxyBlock.message"), b.proxyBlock().message()},
      {QStringLiteral("proxyBlock.keep"), b.proxyBlock().keep()},
      {QStringLiteral("proxyBlock.disable"), b.proxyBlock().disable()},
      {QStringLiteral("noInternetBlock.message"), b.noInternetBlock().message()},
      {QStringLiteral("netErrorBlock.notHelping"), b.netErrorBlock().notHelping()},
      {QStringLiteral("netErrorBlock.clearRestart"), b.netErrorBlock().clearRestart()},
      {QStringLiteral("clearDialog.title"), b.clearDialog().title()},
      {QStringLiteral("clearDialog.message"), b.clearDialog().message()},
      {QStringLiteral("clearDialog.cancel"), b.clearDialog().cancel()},
      {QStringLiteral("clearDialog.clear"), b.clearDialog().clear()},
      {QStringLiteral("fatal.title"), b.fatal().title()},
      {QStringLiteral("fatal.retry"), b.fatal().retry()},
  };
}

#define VELMORIN_GATE_ACTION(name) \
  void BootScreenModel::name() {   \
    if (gate_) gate_->name();      \
  }
VELMORIN_GATE_ACTION(goOffline)
VELMORIN_GATE_ACTION(onProxyKeep)
VELMORIN_GATE_ACTION(onProxyDisable)
VELMORIN_GATE_ACTION(retryConnectivity)
VELMORIN_GATE_ACTION(skipAndLaunch)
VELMORIN_GATE_ACTION(clearAllData)
VELMORIN_GATE_ACTION(skipFailedStep)
VELMORIN_GATE_ACTION(retryFailedStep)
VELMORIN_GATE_ACTION(forceFinish)
VELMORIN_GATE_ACTION(retry)
VELMORIN_GATE_ACTION(quit)
#undef VELMORIN_GATE_ACTION

}  // namespace velmorin
