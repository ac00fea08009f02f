#include "features/desktop/data/system_tray_platform.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QSystemTrayIcon>

namespace velmorin {

QString trayAssetLocation(const QString& assetPath) {
  return QStringLiteral(":/Velmorin/") + assetPath;
}

bool trayAssetExists(const QString& assetPath) {
  return QFile::exists(trayAssetLocation(assetPath));
}

namespace {

void fillMenu(QMenu& menu, const std::vector<TrayMenuItem>& items) {
  for (const TrayMenuItem& item : items) {
    switch (item.kind) {
      case TrayMenuItem::Kind::separator:
        menu.addSeparator();
        break;
      case TrayMenuItem::Kind::submenu:
        fillMenu(*menu.addMenu(item.label), item.items);
        break;
      case TrayMenuItem::Kind::normal:
      case TrayMenuItem::Kind::checkbox: {
        QAction* action = menu.addAction(item.label);
        if (item.kind == TrayMenuItem::Kind::checkbox) {
          action->setCheckable(true);
          action->setChecked(item.checked);
          action->setData(item.key);
        }
        action->setEnabled(!item.disabled);
        if (item.onClick) QObject::connect(action, &QAction::triggered, action, item.onClick);
        break;
      }
    }
  }
}

/// A QSystemTrayIcon with a QMenu built from the menu model.
class QtSystemTray final : public QObject, public SystemTrayPlatform {
 public:
  QtSystemTray() {
    connect(&icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
              if (!handler_) return;
              if (reason == QSystemTrayIcon::Trigger) handler_(TrayMouseButton::left);
              if (reason == QSystemTrayIcon::Context) handler_(TrayMouseButton::right);
            });
  }
  ~QtSystemTray() override { icon_.setContextMenu(nullptr); }

  void setIcon(const QString& assetPath) override {
    if (destroyed_) return;
    icon_.setIcon(QIcon(trayAssetLocation(assetPath)));
    icon_.show();
  }
  void setToolTip(const QString& text) override {
    if (!destroyed_) icon_.setToolTip(text);
  }
  void setContextMenu(const std::vector<TrayMenuItem>& items) override {
    if (destroyed_) return;
    auto menu = std::make_unique<QMenu>();
    fillMenu(*menu, items);
    icon_.setContextMenu(menu.get());
    dropMenu();
    menu_ = std::move(menu);
  }
  void showMessage(const QString& title, const QString& text) override {
    if (!destroyed_) icon_.showMessage(title, text, QSystemTrayIcon::Warning, 5000);
  }
  // The menu is set on the icon, so the tray host opens it on a right click by itself.
  void popUpContextMenu() override {}
  void destroy() override {
    destroyed_ = true;
    icon_.hide();
    icon_.setContextMenu(nullptr);
    dropMenu();
  }
  void setMouseDownHandler(std::function<void(TrayMouseButton)> handler) override {
    handler_ = std::move(handler);
  }

 private:
  // The menu being replaced or removed may be the one whose clicked action is still delivering
  // its signal (Quit, a mode change): it goes once the event loop has control again.
  void dropMenu() {
    if (menu_) menu_.release()->deleteLater();
  }

  QSystemTrayIcon icon_;
  std::unique_ptr<QMenu> menu_;
  std::function<void(TrayMouseButton)> handler_;
  bool destroyed_ = false;
};

}  // namespace

std::shared_ptr<SystemTrayPlatform> makeQtSystemTray() { return std::make_shared<QtSystemTray>(); }

}  // namespace velmorin
