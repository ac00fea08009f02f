#pragma once

// Windows's per-app repository and executable picker: both ask PowerShell (powershell_scripts.h),
// started directly with the script encoded as "-EncodedCommand".

#include "core/async/clock.h"
#include "features/per_app_proxy/data/executable_picker.h"
#include "features/per_app_proxy/data/per_app_proxy_repository_cache.h"

#include <QString>

#include <chrono>
#include <optional>

namespace velmorin {

class Logger;

/// How PowerShell is started: the program (found by the system's search, "powershell.exe"), and
/// the clock its time limits run on.
struct PowerShell {
  QString program = QStringLiteral("powershell.exe");
  Clock* clock = &Clock::system();

  /// Runs `script` non-interactively and gives its output (standard output and error as UTF-8,
  /// trimmed); none when it cannot start, passes `limit` or exits with another code than 0
  /// (logged on `log`).
  QCoro::Task<std::optional<QString>> run(QString script, std::chrono::seconds limit,
                                          Logger& log) const;
};

/// The running programs from PowerShell's process list, and their associated icons extracted by
/// PowerShell in one run for every known path.
class PerAppProxyRepositoryWindowsImpl final : public CachingPerAppProxyRepository {
 public:
  static constexpr std::chrono::seconds kListLimit{30};
  static constexpr std::chrono::seconds kIconLimit{120};

  explicit PerAppProxyRepositoryWindowsImpl(PowerShell powershell = {});

 protected:
  QCoro::Task<Result<QString, std::vector<RunningProgram>>> listRunning() override;
  QCoro::Task<IconMap> findIcons(QStringList paths) override;
  QString fileNameOf(const QString& path) const override;

 private:
  PowerShell powershell_;
};

/// Windows's file dialog for programs, shown by PowerShell (the title is the script's own).
class PowerShellExecutablePicker final : public ExecutablePicker {
 public:
  explicit PowerShellExecutablePicker(PowerShell powershell = {});
  QCoro::Task<std::optional<QString>> pickExecutable(QString title) override;

 private:
  PowerShell powershell_;
};

}  // namespace velmorin
