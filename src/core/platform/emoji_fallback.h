#pragma once

#include <QString>

namespace velmorin {

/// Makes the desktop's colour emoji font the first font `family` falls back to, so that emoji the
/// family lacks are drawn in colour instead of by the next font of the desktop's list that has
/// black-and-white emoji (DejaVu Sans). Only characters the family itself lacks and the emoji font
/// has are drawn differently: letters and digits of every script keep their fonts. `family` may
/// be a name the desktop resolves ("Sans Serif"). Does nothing where the desktop has no colour
/// emoji font or `family` is that font. Call before the first text drawn in `family`; a second
/// call for the same family does nothing.
void preferColourEmoji(const QString& family);

}  // namespace velmorin
