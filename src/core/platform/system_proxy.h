#pragma once

// The desktop's system proxy switch, as the start-up check sees it: the manual proxy mode of each
// desktop setting present (system_proxy_desktop.h). Windows: Internet Settings' "ProxyEnable" 1;
// Linux: GSettings' "manual", KDE's ProxyType 1. Automatic configuration is neither reported nor
// touched. Where no
// desktop setting is present the proxy is reported as off and disabling it does nothing. The
// settings are read and written in this process; a write's wait for the desktop's settings
// service runs off the event loop.

#include "core/platform/system_proxy_desktop.h"
#include "core/state/clock_provider.h"
#include "core/state/provider.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace velmorin {

class WindowsProxyUtils {
 public:
  virtual ~WindowsProxyUtils() = default;
  /// Whether the system proxy is switched on; never fails (an error answers false).
  virtual QCoro::Task<bool> isProxyEnabled() = 0;
  /// Switches the system proxy off; never fails (an error is printed and ignored).
  virtual QCoro::Task<> disableProxy() = 0;
  /// Puts back the desktop's proxy setting that an earlier run of the client changed and could
  /// not give back (it ended while connected); runs before the check. Never fails.
  virtual QCoro::Task<> restoreLeftover() { co_return; }
};
/// Checks and switches off through the desktop's proxy backends; `restoreLeftover` runs the
/// given function (the system proxy owner's restore).
class DesktopProxyUtils final : public WindowsProxyUtils {
 public:
  DesktopProxyUtils(DesktopTools tools, std::function<QCoro::Task<>()> restoreLeftover = {});
  /// True when a present backend holds a manual proxy; a backend that cannot be read prints
  /// "[Proxy] Check error: " with the error and counts as off.
  QCoro::Task<bool> isProxyEnabled() override;
  /// Sets every manual mode to none; prints "[Proxy] Disabled", or "[Proxy] Disable error: "
  /// with the error.
  QCoro::Task<> disableProxy() override;
  QCoro::Task<> restoreLeftover() override;

 private:
  std::vector<std::shared_ptr<DesktopProxyBackend>> present() const;

  DesktopTools tools_;
  std::function<QCoro::Task<>()> restoreLeftover_;
};

/// The real switch; its leftover restore goes through `systemProxyOwnerProvider` of the same
/// container.
std::shared_ptr<WindowsProxyUtils> makeDesktopProxyUtils(ProviderContainer& container);

inline const auto windowsProxyUtilsProvider = Provider<std::shared_ptr<WindowsProxyUtils>>(
    "windowsProxyUtilsProvider", [](Ref& ref) -> std::shared_ptr<WindowsProxyUtils> {
      return makeDesktopProxyUtils(ref.container());
    });

}  // namespace velmorin
