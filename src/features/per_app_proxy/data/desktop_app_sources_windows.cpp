#include "features/per_app_proxy/data/desktop_app_sources.h"

namespace velmorin {

// Windows has no process folder and no desktop entries: the listing finds nothing until the
// system's own process list serves it.
DesktopAppSources DesktopAppSources::ofThisDesktop() {
  DesktopAppSources sources;
  sources.procRoot.clear();
  return sources;
}

}  // namespace velmorin
