#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace velmorin {

class CommandRunner;

/// The argument a relaunched client starts with: it waits kRelaunchPause before its start-up, so
/// that the ending client has let go of its single-instance channel by then.
inline const QString kRelaunchArgument = QStringLiteral("--relaunched");
inline constexpr std::chrono::milliseconds kRelaunchPause{2000};

/// Whether the client was started by a relaunch.
bool isRelaunch(const QStringList& arguments);
/// Called first thing in main: a relaunched client waits the pause here.
void waitIfRelaunched(int argc, char* argv[]);

/// What a relaunch needs of the system.
struct RelaunchPlatform {
  QString executable;
  CommandRunner* runner = nullptr;
  /// Ends the process with the code given.
  std::function<void(int)> exit;
};

/// Starts `executable` again as a detached process with kRelaunchArgument (an argument list, no
/// shell), then ends the process with code 0, also when the start failed (logged on "app" as
/// "restartApp: relaunch failed: " + the error).
void restartApp(const RelaunchPlatform& platform);
/// The same for the running executable; never returns.
[[noreturn]] void restartApp();

}  // namespace velmorin
