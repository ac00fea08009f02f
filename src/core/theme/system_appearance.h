#pragma once

#include <QObject>
#include <QRgb>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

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

/// The desktop's appearance, followed while the application runs: on Linux the desktop portal's
/// colour scheme (prefers dark or light) and accent colour; on Windows the current user's
/// personalisation settings in the registry, the apps' light or dark mode and the accent colour.
/// Where the desktop says nothing (no session bus, no portal, no preference, no value) the
/// darkness comes from the application palette and there is no accent colour.
class DesktopAppearance final : public SystemAppearance {
 public:
  explicit DesktopAppearance(QObject* parent = nullptr);
  ~DesktopAppearance() override;
  bool isDark() const override;
  std::optional<QRgb> accentColor() const override { return accent_; }

  /// The portal's "color-scheme": 1 prefers dark, 2 prefers light, anything else no preference.
  static std::optional<bool> darkOfColorScheme(const QVariant& value);
  /// The portal's "accent-color": three sRGB fractions; a fraction outside 0..1 means unset.
  static std::optional<QRgb> accentOfFractions(double red, double green, double blue);
  /// Windows' "AppsUseLightTheme" (a DWORD): 0 is dark, anything else light.
  static bool darkOfAppsUseLightTheme(quint32 value) { return value == 0; }
  /// Windows' "AccentColor" (a DWORD, 0xAABBGGRR): the opaque colour.
  static QRgb accentOfAbgr(quint32 value);

  /// What the platform's watcher reports: the desktop's darkness and accent colour, if any.
  using Report = std::function<void(std::optional<bool> dark, std::optional<QRgb> accent)>;

 private:
  /// What the desktop says now; emits changed() when it differs from before.
  void update(std::optional<bool> dark, std::optional<QRgb> accent);
  /// The platform's watcher (system_appearance_<platform>.cpp): reads the desktop's setting at
  /// once or soon, and again on each change, and reports it.
  static std::unique_ptr<QObject> watchDesktop(Report report);

  PaletteAppearance palette_;
  std::optional<bool> desktopDark_;
  std::optional<QRgb> accent_;
  std::unique_ptr<QObject> watcher_;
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
