#pragma once

#include <QObject>
#include <QRgb>
#include <QVariant>

#include <optional>

class QDBusVariant;

namespace velmorin {

/// What the desktop says about appearance: whether it is dark and its accent colour.
class SystemAppearance : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  virtual bool isDark() const = 0;
  /// The desktop's accent colour; nothing where the desktop gives none.
  virtual std::optional<QRgb> accentColor() const = 0;

 Q_SIGNALS:
  /// Darkness or accent changed (the user switched the desktop's theme).
  void changed();
};

/// The appearance of the application palette, which the platform theme keeps in step with the
/// desktop: dark when the window colour is darker than the text colour. Qt 6.4 reads no accent
/// colour from the desktop, so there is none.
class PaletteAppearance final : public SystemAppearance {
 public:
  explicit PaletteAppearance(QObject* parent = nullptr);
  bool isDark() const override;
  std::optional<QRgb> accentColor() const override { return std::nullopt; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

/// The desktop's appearance as the desktop portal reports it: its colour scheme (prefers dark or
/// light) and its accent colour, both followed while the application runs. Where the portal
/// says nothing (no session bus, no portal, no preference) the darkness comes from the
/// application palette and there is no accent colour.
class PortalAppearance final : public SystemAppearance {
  Q_OBJECT

 public:
  explicit PortalAppearance(QObject* parent = nullptr);
  bool isDark() const override;
  std::optional<QRgb> accentColor() const override { return accent_; }

  /// The portal's "color-scheme": 1 prefers dark, 2 prefers light, anything else no preference.
  static std::optional<bool> darkOfColorScheme(const QVariant& value);
  /// The portal's "accent-color": three sRGB fractions; a fraction outside 0..1 means unset.
  static std::optional<QRgb> accentOfFractions(double red, double green, double blue);

 private Q_SLOTS:
  void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

 private:
  void read(const QString& key);
  void apply(const QString& key, const QVariant& value);

  PaletteAppearance palette_;
  std::optional<bool> portalDark_;
  std::optional<QRgb> accent_;
};

/// A fixed appearance, for tests and the component gallery.
class FixedAppearance final : public SystemAppearance {
 public:
  explicit FixedAppearance(bool dark = false, std::optional<QRgb> accent = std::nullopt,
                           QObject* parent = nullptr)
      : SystemAppearance(parent), dark_(dark), accent_(accent) {}
  bool isDark() const override { return dark_; }
  std::optional<QRgb> accentColor() const override { return accent_; }
  void set(bool dark, std::optional<QRgb> accent) {
    dark_ = dark;
    accent_ = accent;
    Q_EMIT changed();
  }

 private:
  bool dark_;
  std::optional<QRgb> accent_;
};

}  // namespace velmorin
