#include "core/platform/emoji_fallback.h"

namespace velmorin {

// Windows has no fontconfig: its own font fallback decides.
void preferColourEmoji(const QString&) {}

}  // namespace velmorin
