#include "features/desktop/data/desktop_window.h"

#include "core/async/completer.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

namespace velmorin {

namespace {

/// Drives a QWindow. Destroying the window quits the event loop, which ends the client.
class QtDesktopWindow final : public QObject, public DesktopWindow {
 public:
  void attach(QWindow* window) override {
    if (window_ == window) return;
    if (window_) window_->removeEventFilter(this);
    window_ = window;
    if (!window) return;
    window->installEventFilter(this);
    // The client ends only through destroy(): hiding the window to the tray, or closing the
    // tray's menu while it is hidden, must not end it.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    attached_.complete();
  }

  QCoro::Task<> ensureInitialized() override { return attached_.future(); }

  void setMinimumSize(QSize size) override {
    if (window_) window_->setMinimumSize(size);
  }
  void setSize(QSize size) override {
    if (window_) window_->resize(size);
  }
  bool isMinimized() const override {
    return window_ && window_->windowStates().testFlag(Qt::WindowMinimized);
  }
  void restore() override {
    if (window_) window_->setWindowStates(window_->windowStates() & ~Qt::WindowMinimized);
  }
  void show() override {
    if (!window_) return;
    window_->show();
    window_->raise();
    window_->requestActivate();
  }
  void focus() override {
    if (window_) window_->requestActivate();
  }
  void hide() override {
    if (window_) window_->hide();
  }
  void destroy() override {
    if (window_) {
      window_->removeEventFilter(this);
      window_->destroy();
    }
    QGuiApplication::quit();
  }
  void setPreventClose(bool prevent) override { preventClose_ = prevent; }
  void setCloseHandler(std::function<void()> handler) override {
    closeHandler_ = std::move(handler);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != window_ || event->type() != QEvent::Close || !preventClose_)
      return QObject::eventFilter(watched, event);
    event->ignore();
    if (closeHandler_) closeHandler_();
    return true;
  }

 private:
  QPointer<QWindow> window_;
  Completer<void> attached_;
  bool preventClose_ = false;
  std::function<void()> closeHandler_;
};

}  // namespace

std::shared_ptr<DesktopWindow> makeQtDesktopWindow() { return std::make_shared<QtDesktopWindow>(); }

}  // namespace velmorin
