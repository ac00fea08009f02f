#include "core/theme/system_appearance.h"

#include <QColor>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace velmorin {

PaletteAppearance::PaletteAppearance(QObject* parent) : SystemAppearance(parent) {
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

bool PaletteAppearance::isDark() const {
  const QPalette palette = QGuiApplication::palette();
  return palette.color(QPalette::Window).lightness() <
         palette.color(QPalette::WindowText).lightness();
}

bool PaletteAppearance::eventFilter(QObject* watched, QEvent* event) {
  if (watched == QCoreApplication::instance() &&
      event->type() == QEvent::ApplicationPaletteChange) {
    Q_EMIT changed();
  }
  return false;
}

DesktopAppearance::DesktopAppearance(QObject* parent) : SystemAppearance(parent) {
  connect(&palette_, &SystemAppearance::changed, this, [this] {
    if (!desktopDark_) Q_EMIT changed();
  });
  watcher_ = watchDesktop(
      [this](std::optional<bool> dark, std::optional<QRgb> accent) { update(dark, accent); });
}

DesktopAppearance::~DesktopAppearance() = default;

bool DesktopAppearance::isDark() const { return desktopDark_.value_or(palette_.isDark()); }

void DesktopAppearance::update(std::optional<bool> dark, std::optional<QRgb> accent) {
  if (dark == desktopDark_ && accent == accent_) return;
  desktopDark_ = dark;
  accent_ = accent;
  Q_EMIT changed();
}

std::optional<bool> DesktopAppearance::darkOfColorScheme(const QVariant& value) {
  bool ok = false;
  const uint scheme = value.toUInt(&ok);
  if (!ok || (scheme != 1 && scheme != 2)) return std::nullopt;
  return scheme == 1;
}

std::optional<QRgb> DesktopAppearance::accentOfFractions(double red, double green, double blue) {
  for (double f : {red, green, blue}) {
    if (!(f >= 0.0 && f <= 1.0)) return std::nullopt;
  }
  return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green),
                          static_cast<float>(blue))
      .rgba();
}

QRgb DesktopAppearance::accentOfAbgr(quint32 value) {
  return qRgb(int(value & 0xff), int((value >> 8) & 0xff), int((value >> 16) & 0xff));
}

}  // namespace velmorin
