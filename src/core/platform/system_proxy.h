#pragma once

// The desktop's system proxy switch. On this platform it is the desktop's proxy mode
// (gsettings, org.gnome.system.proxy "mode"); where gsettings is missing the proxy is reported
// as off and disabling it does nothing. The desktop is asked by a child process that the event
// loop awaits: nothing blocks while it answers.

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
};

/// Runs a program to its end and answers its standard output, or nothing when it could not run
/// or ended with an error.
using ProgramRunner =
    std::function<QCoro::Task<std::optional<QString>>(const QString& program, const QStringList& arguments)>;
/// The limit of one run of `runProgram`.
inline constexpr Millis kProgramRunLimit{3000};
/// How long `runProgram` awaits the end of a program it killed before it answers without it.
inline constexpr Millis kProgramReapLimit{500};
/// Runs the program as a child process, awaited on the event loop; a run past `kProgramRunLimit`
/// on `clock` is killed and answers nothing, at the latest `kProgramReapLimit` later. Nothing
/// waits on the UI thread; the killed child is reaped even when its end comes later.
QCoro::Task<std::optional<QString>> runProgram(QString program, QStringList arguments, Clock& clock);

/// Whether what `gsettings get` printed for the proxy mode means switched on: "manual" or "auto".
bool isProxyModeOn(const QString& output);

class GsettingsProxyUtils final : public WindowsProxyUtils {
 public:
  explicit GsettingsProxyUtils(ProgramRunner run) : run_(std::move(run)) {}
  /// Runs gsettings as a child process with limits on `clock`.
  explicit GsettingsProxyUtils(Clock& clock);
  /// True for the modes "manual" and "auto".
  QCoro::Task<bool> isProxyEnabled() override;
  /// Sets the mode to "none".
  QCoro::Task<> disableProxy() override;

 private:
  ProgramRunner run_;
};

inline const auto windowsProxyUtilsProvider = Provider<std::shared_ptr<WindowsProxyUtils>>(
    "windowsProxyUtilsProvider", [](Ref& ref) -> std::shared_ptr<WindowsProxyUtils> {
      return std::make_shared<GsettingsProxyUtils>(*ref.read(clockProvider));
    });

}  // namespace velmorin
