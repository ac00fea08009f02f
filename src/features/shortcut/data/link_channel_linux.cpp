#include "features/shortcut/data/link_channel.h"

namespace velmorin {

// The window managers let a window that asks come to the front.
void lendForeground() {}

}  // namespace velmorin
