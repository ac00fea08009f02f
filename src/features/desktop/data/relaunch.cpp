#include "features/desktop/data/relaunch.h"

#include "core/logger/logger.h"
#include "features/shortcut/data/url_scheme_registration.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace velmorin {

bool isRelaunch(const QStringList& arguments) {
  return arguments.mid(1).contains(kRelaunchArgument);
}

void waitIfRelaunched(int argc, char* argv[]) {
  const QByteArray wanted = kRelaunchArgument.toUtf8();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], wanted.constData()) == 0) {
      std::this_thread::sleep_for(kRelaunchPause);
      return;
    }
  }
}

void restartApp(const RelaunchPlatform& platform) {
  try {
    if (platform.executable.isEmpty()) throw std::runtime_error("the executable path is unknown");
    const RelaunchCommand command = prepareRelaunch(platform.executable, platform.tempFolder);
    if (!platform.runner->start(command.program, command.arguments))
      throw std::runtime_error("cannot start " + command.program.toStdString());
  } catch (...) {
    const AnyError error = AnyError::current();
    Logger::app().warning(QStringLiteral("restartApp: relaunch failed: ") + error.toString());
  }
  platform.exit(0);
}

void restartApp() {
  ProcessCommandRunner runner;
  restartApp({.executable = QCoreApplication::applicationFilePath(),
              .tempFolder = QDir::tempPath(),
              .runner = &runner,
              .exit = [](int code) {
                std::fflush(nullptr);
                std::_Exit(code);
              }});
  std::_Exit(0);
}

}  // namespace velmorin
