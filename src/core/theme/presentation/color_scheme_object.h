#pragma once

#include "core/theme/color_scheme.h"

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>

namespace velmorin {

/// The roles of the current colour scheme for QML (`Theme.colors.surfaceContainerHigh`). The
/// property list follows VELMORIN_COLOR_ROLES; moc cannot expand that list itself.
class ColorSchemeObject : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Read through Theme.colors")
  Q_PROPERTY(QColor primary READ primary NOTIFY changed)
  Q_PROPERTY(QColor onPrimary READ onPrimary NOTIFY changed)
  Q_PROPERTY(QColor primaryContainer READ primaryContainer NOTIFY changed)
  Q_PROPERTY(QColor onPrimaryContainer READ onPrimaryContainer NOTIFY changed)
  Q_PROPERTY(QColor secondary READ secondary NOTIFY changed)
  Q_PROPERTY(QColor onSecondary READ onSecondary NOTIFY changed)
  Q_PROPERTY(QColor secondaryContainer READ secondaryContainer NOTIFY changed)
  Q_PROPERTY(QColor onSecondaryContainer READ onSecondaryContainer NOTIFY changed)
  Q_PROPERTY(QColor tertiary READ tertiary NOTIFY changed)
  Q_PROPERTY(QColor onTertiary READ onTertiary NOTIFY changed)
  Q_PROPERTY(QColor tertiaryContainer READ tertiaryContainer NOTIFY changed)
  Q_PROPERTY(QColor onTertiaryContainer READ onTertiaryContainer NOTIFY changed)
  Q_PROPERTY(QColor error READ error NOTIFY changed)
  Q_PROPERTY(QColor onError READ onError NOTIFY changed)
  Q_PROPERTY(QColor errorContainer READ errorContainer NOTIFY changed)
  Q_PROPERTY(QColor onErrorContainer READ onErrorContainer NOTIFY changed)
  Q_PROPERTY(QColor background READ background NOTIFY changed)
  Q_PROPERTY(QColor onBackground READ onBackground NOTIFY changed)
  Q_PROPERTY(QColor surface READ surface NOTIFY changed)
  Q_PROPERTY(QColor onSurface READ onSurface NOTIFY changed)
  Q_PROPERTY(QColor surfaceVariant READ surfaceVariant NOTIFY changed)
  Q_PROPERTY(QColor onSurfaceVariant READ onSurfaceVariant NOTIFY changed)
  Q_PROPERTY(QColor surfaceDim READ surfaceDim NOTIFY changed)
  Q_PROPERTY(QColor surfaceBright READ surfaceBright NOTIFY changed)
  Q_PROPERTY(QColor surfaceContainerLowest READ surfaceContainerLowest NOTIFY changed)
  Q_PROPERTY(QColor surfaceContainerLow READ surfaceContainerLow NOTIFY changed)
  Q_PROPERTY(QColor surfaceContainer READ surfaceContainer NOTIFY changed)
  Q_PROPERTY(QColor surfaceContainerHigh READ surfaceContainerHigh NOTIFY changed)
  Q_PROPERTY(QColor surfaceContainerHighest READ surfaceContainerHighest NOTIFY changed)
  Q_PROPERTY(QColor outline READ outline NOTIFY changed)
  Q_PROPERTY(QColor outlineVariant READ outlineVariant NOTIFY changed)
  Q_PROPERTY(QColor shadow READ shadow NOTIFY changed)
  Q_PROPERTY(QColor scrim READ scrim NOTIFY changed)
  Q_PROPERTY(QColor inverseSurface READ inverseSurface NOTIFY changed)
  Q_PROPERTY(QColor onInverseSurface READ onInverseSurface NOTIFY changed)
  Q_PROPERTY(QColor inversePrimary READ inversePrimary NOTIFY changed)
  Q_PROPERTY(QColor surfaceTint READ surfaceTint NOTIFY changed)

 public:
  using QObject::QObject;

  const ColorScheme& scheme() const { return scheme_; }
  void setScheme(const ColorScheme& scheme) {
    if (scheme == scheme_) return;
    scheme_ = scheme;
    Q_EMIT changed();
  }

  QColor primary() const { return QColor::fromRgba(scheme_.primary); }
  QColor onPrimary() const { return QColor::fromRgba(scheme_.onPrimary); }
  QColor primaryContainer() const { return QColor::fromRgba(scheme_.primaryContainer); }
  QColor onPrimaryContainer() const { return QColor::fromRgba(scheme_.onPrimaryContainer); }
  QColor secondary() const { return QColor::fromRgba(scheme_.secondary); }
  QColor onSecondary() const { return QColor::fromRgba(scheme_.onSecondary); }
  QColor secondaryContainer() const { return QColor::fromRgba(scheme_.secondaryContainer); }
  QColor onSecondaryContainer() const { return QColor::fromRgba(scheme_.onSecondaryContainer); }
  QColor tertiary() const { return QColor::fromRgba(scheme_.tertiary); }
  QColor onTertiary() const { return QColor::fromRgba(scheme_.onTertiary); }
  QColor tertiaryContainer() const { return QColor::fromRgba(scheme_.tertiaryContainer); }
  QColor onTertiaryContainer() const { return QColor::fromRgba(scheme_.onTertiaryContainer); }
  QColor error() const { return QColor::fromRgba(scheme_.error); }
  QColor onError() const { return QColor::fromRgba(scheme_.onError); }
  QColor errorContainer() const { return QColor::fromRgba(scheme_.errorContainer); }
  QColor onErrorContainer() const { return QColor::fromRgba(scheme_.onErrorContainer); }
  QColor background() const { return QColor::fromRgba(scheme_.background); }
  QColor onBackground() const { return QColor::fromRgba(scheme_.onBackground); }
  QColor surface() const { return QColor::fromRgba(scheme_.surface); }
  QColor onSurface() const { return QColor::fromRgba(scheme_.onSurface); }
  QColor surfaceVariant() const { return QColor::fromRgba(scheme_.surfaceVariant); }
  QColor onSurfaceVariant() const { return QColor::fromRgba(scheme_.onSurfaceVariant); }
  QColor surfaceDim() const { return QColor::fromRgba(scheme_.surfaceDim); }
  QColor surfaceBright() const { return QColor::fromRgba(scheme_.surfaceBright); }
  QColor surfaceContainerLowest() const { return QColor::fromRgba(scheme_.surfaceContainerLowest); }
  QColor surfaceContainerLow() const { return QColor::fromRgba(scheme_.surfaceContainerLow); }
  QColor surfaceContainer() const { return QColor::fromRgba(scheme_.surfaceContainer); }
  QColor surfaceContainerHigh() const { return QColor::fromRgba(scheme_.surfaceContainerHigh); }
  QColor surfaceContainerHighest() const {
    return QColor::fromRgba(scheme_.surfaceContainerHighest);
  }
  QColor outline() const { return QColor::fromRgba(scheme_.outline); }
  QColor outlineVariant() const { return QColor::fromRgba(scheme_.outlineVariant); }
  QColor shadow() const { return QColor::fromRgba(scheme_.shadow); }
  QColor scrim() const { return QColor::fromRgba(scheme_.scrim); }
  QColor inverseSurface() const { return QColor::fromRgba(scheme_.inverseSurface); }
  QColor onInverseSurface() const { return QColor::fromRgba(scheme_.onInverseSurface); }
  QColor inversePrimary() const { return QColor::fromRgba(scheme_.inversePrimary); }
  QColor surfaceTint() const { return QColor::fromRgba(scheme_.surfaceTint); }

 Q_SIGNALS:
  void changed();

 private:
  ColorScheme scheme_;
};

}  // namespace velmorin
