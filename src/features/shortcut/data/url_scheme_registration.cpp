#include "features/shortcut/data/url_scheme_registration.h"

#include <QProcess>
#include <QStandardPaths>

namespace velmorin {

bool ProcessCommandRunner::isAvailable(const QString& program) const {
  return !QStandardPaths::findExecutable(program).isEmpty();
}

bool ProcessCommandRunner::start(const QString& program, const QStringList& arguments) {
  return QProcess::startDetached(program, arguments);
}

}  // namespace velmorin
