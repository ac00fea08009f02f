#include "features/desktop/data/relaunch.h"

#include "core/logger/logger.h"
#include "features/shortcut/data/url_scheme_registration.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <unistd.h>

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
    if (!platform.runner->start(platform.executable, {kRelaunchArgument}))
      throw std::runtime_error("cannot start " + platform.executable.toStdString());
  } catch (...) {
    const AnyError error = AnyError::current();
    Logger::app().warning(QStringLiteral("restartApp: relaunch failed: ") + error.toString());
  }
  platform.exit(0);
}

void restartApp() {
  ProcessCommandRunner runner;
  restartApp({.executable = QCoreApplication::applicationFilePath(),
              .runner = &runner,
              .exit = [](int code) {
                std::fflush(nullptr);
                ::_exit(code);
              }});
  ::_exit(0);
}

}  // namespace velmorin
