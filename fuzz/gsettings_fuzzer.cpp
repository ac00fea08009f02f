// The readers of what the desktops' tools print for the proxy mode (gsettings, kreadconfig5), on
// arbitrary output: on only for exactly a manual mode, and a switch-off writes only the mode.
#include "core/platform/system_proxy.h"
#include "fuzz_check.h"
#include "support/task_probe.h"

using namespace velmorin;

namespace {
QCoro::Task<bool> switchOff(DesktopProxyUtils& utils) {
  co_await utils.disableProxy();
  co_return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString output = fuzz::inputText(data, size);
  for (const char* reader : {"gsettings", "kreadconfig5"}) {
    const QString program = QString::fromLatin1(reader);
    QStringList writes;
    // The program that reads answers the input; everything else succeeds silently.
    const DesktopTools tools{
        [&](const QString& run,
            const QStringList& arguments) -> QCoro::Task<std::optional<QString>> {
          if (run == program &&
              (run != QLatin1String("gsettings") || arguments.first() == QLatin1String("get")))
            co_return output;
          writes << run + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
          co_return QString();
        },
        [&](const QString& run) {
          return run == program || (program == QLatin1String("kreadconfig5") &&
                                    run == QLatin1String("kwriteconfig5"));
        },
        true};
    DesktopProxyUtils utils(tools);
    test::TaskProbe<bool> check(utils.isProxyEnabled());
    fuzz::check(check.done(), "the check did not end");
    const QString value = program == QLatin1String("gsettings") ? output.trimmed()
                          : output.endsWith(QLatin1Char('\n'))  ? output.chopped(1)
                                                                : output;
    const bool manual = value == (program == QLatin1String("gsettings") ? QLatin1String("'manual'")
                                                                        : QLatin1String("1"));
    fuzz::check(check.value() == manual, "on for another mode", output);
    test::TaskProbe<bool> disable(switchOff(utils));
    fuzz::check(disable.done(), "the switch-off did not end");
    fuzz::check(writes.size() == (manual ? 1 : 0), "switched off what is not a manual proxy",
                writes.join('\n'));
  }
  return 0;
}
