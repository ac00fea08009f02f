// The readers of what the per-app PowerShell scripts print: the process list gives programs with a
// path and a name, the icon map lower-cased names; anything else is refused with ReadError.
#include "features/per_app_proxy/data/powershell_scripts.h"
#include "fuzz_check.h"

using namespace velmorin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  try {
    for (const RunningProgram& program : powershell::readProcessList(text)) {
      fuzz::check(!program.path.isEmpty(), "a program without a path");
      fuzz::check(!program.name.isEmpty(), "a program without a name", program.path);
    }
  } catch (const powershell::ReadError&) {
  }
  try {
    const auto icons = powershell::readIconMap(text);
    for (auto it = icons.begin(); it != icons.end(); ++it)
      fuzz::check(it.key() == it.key().toLower(), "an icon name not lower-cased", it.key());
  } catch (const powershell::ReadError&) {
  }
  return 0;
}
