// The reader of what `gsettings get` prints for the proxy mode, on arbitrary output: on only for
// a manual or automatic mode.
#include "core/platform/system_proxy.h"
#include "fuzz_check.h"

using namespace velmorin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString output = fuzz::inputText(data, size);
  if (isProxyModeOn(output)) {
    // Quotes anywhere are dropped before the mode is compared.
    const QString unquoted = QString(output).remove(QLatin1Char('\''));
    fuzz::check(unquoted.contains(QLatin1String("manual")) || unquoted.contains(QLatin1String("auto")),
                "on for another mode", output);
  }
  return 0;
}
