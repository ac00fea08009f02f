#pragma once

#include "core/state/presentation/view_model.h"

#include <QPointer>
#include <QVariantList>

#include <memory>

#include <QQuickItem>

namespace velmorin {

class Router;

/// The view model of AdaptiveRootScaffold.qml, the navigation shell: the five destinations with
/// their labels, the selected one, the session-expired dot, the layout for the window width,
/// and the keyboard moves between the rail (or drawer), and the body.
///
/// A destination is a map {label, icon (an AppIcon glyph), dot}.
class RootScaffoldViewModel : public velmorin::ViewModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(double windowWidth READ windowWidth WRITE setWindowWidth NOTIFY layoutChanged)
  /// "drawer", "collapsedRail" or "extendedRail".
  Q_PROPERTY(QString layout READ layout NOTIFY layoutChanged)
  Q_PROPERTY(double drawerWidth READ drawerWidth NOTIFY layoutChanged)
  Q_PROPERTY(double railWidth READ railWidth NOTIFY layoutChanged)
  Q_PROPERTY(QVariantList destinations READ destinations NOTIFY destinationsChanged)
  Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY destinationsChanged)
  Q_PROPERTY(bool sessionExpired READ sessionExpired NOTIFY destinationsChanged)
  /// Whether the drawer is open (the view reports it).
  Q_PROPERTY(bool drawerOpen READ drawerOpen WRITE setDrawerOpen NOTIFY drawerOpenChanged)

 public:
  explicit RootScaffoldViewModel(QObject* parent = nullptr);
  ~RootScaffoldViewModel() override;

  double windowWidth() const { return windowWidth_; }
  void setWindowWidth(double width);
  QString layout() const;
  double drawerWidth() const;
  double railWidth() const;
  QVariantList destinations() const { return destinations_; }
  int selectedIndex() const { return selectedIndex_; }
  bool sessionExpired() const { return sessionExpired_; }
  bool drawerOpen() const { return drawerOpen_; }
  void setDrawerOpen(bool open);

  /// Selects destination `index`: closes the drawer when it is open, then switches the tab.
  Q_INVOKABLE void select(int index);

  /// Left arrow: the nearest focusable control to the left of the focus in its own part (rail
  /// or body); failing that, the drawer opens in a narrow window and the focus moves into the
  /// rail in a wide one.
  Q_INVOKABLE void moveLeft(QQuickItem* rail, QQuickItem* body);
  /// Right arrow: from the rail into the body; elsewhere the nearest focusable control to the
  /// right.
  Q_INVOKABLE void moveRight(QQuickItem* rail, QQuickItem* body);

 Q_SIGNALS:
  void layoutChanged();
  void destinationsChanged();
  void drawerOpenChanged();
  /// The view closes its drawer.
  void closeDrawerRequested();

 protected:
  void bind() override;

 private:
  void refresh();

  std::shared_ptr<Router> router_;
  double windowWidth_ = 0;
  QVariantList destinations_;
  int selectedIndex_ = 0;
  bool sessionExpired_ = false;
  bool drawerOpen_ = false;
};

}  // namespace velmorin
