#include "features/shortcut/data/link_channel.h"

#include <windows.h>

namespace velmorin {

// Windows lets only the process the user last started take the foreground: it hands that right
// on, so the running client's window comes forward instead of only flashing.
void lendForeground() { ::AllowSetForegroundWindow(ASFW_ANY); }

}  // namespace velmorin
