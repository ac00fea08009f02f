#pragma once

// The desktop's system proxy switch. On this platform it is the desktop's proxy mode
// (gsettings, org.gnome.system.proxy "mode"); where gsettings is missing the proxy is reported
// as off and disabling it does nothing.

#include "core/state/provider.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace velmorin {

class WindowsProxyUtils {
 public:
  virtual ~WindowsProxyUtils() = default;
  /// Whether the system proxy is switched on; never fails (an error answers false).
  virtual bool isProxyEnabled() = 0;
  /// Switches the system proxy off; never fails (an error is printed and ignored).
  virtual void disableProxy() = 0;
};

/// Runs a program to its end and answers its standard output, or nothing when it could not run
/// or ended with an error.
using ProgramRunner = std::function<std::optional<QString>(const QString& program, const QStringList& arguments)>;
/// Runs the program as a child process with a 3 s limit.
std::optional<QString> runProgram(const QString& program, const QStringList& arguments);

class GsettingsProxyUtils final : public WindowsProxyUtils {
 public:
  explicit GsettingsProxyUtils(ProgramRunner run = runProgram) : run_(std::move(run)) {}
  /// True for the modes "manual" and "auto".
  bool isProxyEnabled() override;
  /// Sets the mode to "none".
  void disableProxy() override;

 private:
  ProgramRunner run_;
};

inline const auto windowsProxyUtilsProvider = Provider<std::shared_ptr<WindowsProxyUtils>>(
    "windowsProxyUtilsProvider",
    [](Ref&) -> std::shared_ptr<WindowsProxyUtils> { return std::make_shared<GsettingsProxyUtils>(); });

}  // namespace velmorin
