// A link from outside: locationOfLink gives a location from the root without empty steps (the
// router shows its error page for one no route matches), and the log form of any link shows no
// control character or direction mark raw.
#include "core/router/route_table.h"
#include "features/shortcut/model/deep_link.h"
#include "fuzz_check.h"

using namespace velmorin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString link = fuzz::inputText(data, size);
  if (const auto location = locationOfLink(link)) {
    fuzz::check(location->startsWith(QLatin1Char('/')), "a location not from the root", *location);
    fuzz::check(!location->contains(QLatin1String("//")), "a location with an empty step",
                *location);
  }
  const QString shown = printableLink(link);
  for (const QChar c : shown) {
    const char16_t u = c.unicode();
    fuzz::check(c.category() != QChar::Other_Control && u != 0x061C && u != 0x200E && u != 0x200F &&
                    !(u >= 0x202A && u <= 0x202E) && !(u >= 0x2066 && u <= 0x2069),
                "a control character is shown raw", shown);
  }
  return 0;
}
