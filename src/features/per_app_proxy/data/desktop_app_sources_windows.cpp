#include "features/per_app_proxy/data/desktop_app_sources.h"

namespace velmorin {

// Windows has no process folder and no desktop entries: its programs come from PowerShell
// (powershell_app_repository.h), and these sources list nothing.
DesktopAppSources DesktopAppSources::ofThisDesktop() {
  DesktopAppSources sources;
  sources.procRoot.clear();
  return sources;
}

}  // namespace velmorin
