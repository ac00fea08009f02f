#include "devtools/presentation/developer_preview.h"

#include "core/platform/tv_device.h"
#include "devtools/presentation/account_dialogs_preview.h"
#include "devtools/presentation/boot_gate_preview.h"
#include "devtools/presentation/component_gallery.h"
#include "devtools/presentation/intro_preview.h"
#include "devtools/presentation/per_app_proxy_preview.h"
#include "devtools/presentation/route_preview.h"
#include "devtools/presentation/shell_preview.h"

#include <QApplication>
#include <QString>

namespace velmorin {

namespace {
const char* const kSwitch = "VELMORIN_PREVIEW";

int runShown(bool shown) { return shown ? QApplication::exec() : 1; }
}  // namespace

bool developerPreviewRequested() { return !qEnvironmentVariable(kSwitch).isEmpty(); }

std::optional<int> runDeveloperPreview(QQmlApplicationEngine& engine,
                                       ProviderContainer& container) {
  const QString value = qEnvironmentVariable(kSwitch);
  if (value.isEmpty()) return std::nullopt;
  const QString scene = value.section(QLatin1Char(':'), 0, 0);
  const QString rest = value.section(QLatin1Char(':'), 1);
  if (value.startsWith(QLatin1Char('/'))) return runShown(showRoutePreview(engine, value));
  if (scene == QLatin1String("gallery"))
    return runShown(showComponentGallery(engine, rest.isEmpty() ? QStringLiteral("1") : rest));
  if (scene == QLatin1String("boot")) return runShown(showBootGatePreview(engine, rest));
  if (scene == QLatin1String("shell"))
    return runShown(showShellPreview(engine, rest.isEmpty() ? QStringLiteral("en") : rest));
  if (scene == QLatin1String("account")) return runShown(showAccountDialogsPreview(engine, rest));
  if (scene == QLatin1String("tv-login"))
    return runShown(showRoutePreview(
        engine, QStringLiteral("/login"),
        {isTvDeviceProvider.overrideWith([](Ref) -> QCoro::Task<bool> { co_return true; })}));
  if (scene == QLatin1String("per-app-proxy"))
    return runShown(showPerAppProxyPreview(engine, container));
  if (scene == QLatin1String("chat"))
    return runShown(showPreviewWindow(
        engine, QStringLiteral("qrc:/VelmorinPreview/devtools/presentation/ChatPreview.qml"), {}));
  if (scene == QLatin1String("intro")) {
    showIntroPreview(engine, container);
    return QApplication::exec();
  }
  qWarning("VELMORIN_PREVIEW=%s names no preview", qPrintable(value));
  return 1;
}

}  // namespace velmorin
