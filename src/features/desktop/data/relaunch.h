#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace velmorin {

class CommandRunner;

/// The argument a relaunched client starts with (Linux): it waits kRelaunchPause before its
/// start-up, so that the ending client has let go of its single-instance channel by then.
inline const QString kRelaunchArgument = QStringLiteral("--relaunched");
inline constexpr std::chrono::milliseconds kRelaunchPause{2000};

/// Whether the client was started by a relaunch.
bool isRelaunch(const QStringList& arguments);
/// Called first thing in main: a relaunched client waits the pause here.
void waitIfRelaunched(int argc, char* argv[]);

/// The program, with its arguments, that starts the client again a moment later.
struct RelaunchCommand {
  QString program;
  QStringList arguments;
};

/// Prepares the relaunch of `executable`; throws std::runtime_error when it cannot.
/// - Linux: the executable itself with kRelaunchArgument (it waits the pause itself).
/// - Windows: writes "relaunch.bat" (relaunchScript) into a fresh folder "vvpn_reset_*" of
///   `tempFolder`, left behind after use, sets kRelaunchExecutableVariable of this process (which
///   the script inherits) to the executable's path, and answers the system folder's "cmd.exe"
///   with "/c" and the script's path.
RelaunchCommand prepareRelaunch(const QString& executable, const QString& tempFolder);

/// Windows: the environment variable that hands the executable's path to the relaunch script. A
/// batch file is read in the console's code page, which may not hold every character of a path;
/// the environment does.
inline const QString kRelaunchExecutableVariable = QStringLiteral("VELMORIN_RELAUNCH_EXECUTABLE");

/// Windows: the relaunch script's text, ASCII with CR LF line ends: a pause of about two seconds,
/// then the executable named by kRelaunchExecutableVariable (read with delayed expansion, so that
/// a '%' of the path stays) started in a window of its own.
QString relaunchScript();

/// What a relaunch needs of the system.
struct RelaunchPlatform {
  QString executable;
  /// Where a relaunch that needs a file (Windows) puts it: the system's temporary folder.
  QString tempFolder;
  CommandRunner* runner = nullptr;
  /// Ends the process with the code given.
  std::function<void(int)> exit;
};

/// Starts the prepared relaunch as a detached process (an argument list, no shell), then ends the
/// process with code 0, also when preparing or starting failed (logged on "app" as
/// "restartApp: relaunch failed: " + the error).
void restartApp(const RelaunchPlatform& platform);
/// The same for the running executable; never returns.
[[noreturn]] void restartApp();

}  // namespace velmorin
