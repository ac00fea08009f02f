// The autostart entry reader on an arbitrary entry file, and the Exec value reader on arbitrary
// text: the entry is on only for its own executable.
#include "features/auto_start/data/auto_start_entry.h"
#include "fuzz_check.h"

#include <QFile>
#include <QTemporaryDir>

using namespace velmorin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QTemporaryDir dir;
  const QString text = fuzz::inputText(data, size);
  const QString program = execProgram(text);
  fuzz::check(program.size() <= text.size(), "the program is longer than the value", program);

  const QString executable = QStringLiteral("/opt/velmorinvpn/velmorinvpn");
  const AutoStartEntry entry(dir.path(), QStringLiteral("velmorinvpn"), executable);
  {
    QFile file(entry.path());
    fuzz::check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write the entry");
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
  }
  if (entry.isEnabled()) {
    fuzz::check(text.contains(QLatin1String("Exec")), "on without an Exec line", text);
  }
  return 0;
}
