#pragma once

#include "bootstrap/boot_colors.h"

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>

namespace velmorin {

/// The boot screens' colours as the screens read them (`vm.colors.accent`).
struct BootPalette {
  Q_GADGET
  QML_VALUE_TYPE(bootPalette)
  Q_PROPERTY(QColor background MEMBER background)
  Q_PROPERTY(QColor surface MEMBER surface)
  Q_PROPERTY(QColor header MEMBER header)
  Q_PROPERTY(QColor border MEMBER border)
  Q_PROPERTY(QColor accent MEMBER accent)
  Q_PROPERTY(QColor text MEMBER text)
  Q_PROPERTY(QColor muted MEMBER muted)
  Q_PROPERTY(QColor success MEMBER success)
  Q_PROPERTY(QColor warning MEMBER warning)
  Q_PROPERTY(QColor error MEMBER error)
  Q_PROPERTY(QColor shadow MEMBER shadow)
  /// Text and icons on the accent colour.
  Q_PROPERTY(QColor onAccent MEMBER onAccent)

 public:
  BootPalette() = default;
  BootPalette(const BootColors& colors, QRgb onAccentColor)
      : background(QColor::fromRgba(colors.background)),
        surface(QColor::fromRgba(colors.surface)),
        header(QColor::fromRgba(colors.header)),
        border(QColor::fromRgba(colors.border)),
        accent(QColor::fromRgba(colors.accent)),
        text(QColor::fromRgba(colors.text)),
        muted(QColor::fromRgba(colors.muted)),
        success(QColor::fromRgba(colors.success)),
        warning(QColor::fromRgba(colors.warning)),
        error(QColor::fromRgba(colors.error)),
        shadow(QColor::fromRgba(colors.shadow)),
        onAccent(QColor::fromRgba(onAccentColor)) {}

  QColor background, surface, header, border, accent, text, muted, success, warning, error, shadow,
      onAccent;
};

}  // namespace velmorin
