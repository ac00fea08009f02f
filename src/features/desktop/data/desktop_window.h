#pragma once

#include "core/state/provider.h"

#include <QCoroTask>
#include <QSize>

#include <functional>
#include <memory>

class QWindow;

namespace velmorin {

/// Control of the client's one desktop window. Every operation acts on the window attached
/// last; before one is attached they do nothing (ensureInitialized() waits for it).
class DesktopWindow {
 public:
  virtual ~DesktopWindow() = default;

  /// Makes `window` the controlled window; its close requests go to the close handler while
  /// interception is on.
  virtual void attach(QWindow* window) = 0;
  /// Completes once a window is attached.
  virtual QCoro::Task<> ensureInitialized() = 0;

  virtual void setMinimumSize(QSize size) = 0;
  virtual void setSize(QSize size) = 0;
  virtual bool isMinimized() const = 0;
  /// Leaves the minimised state.
  virtual void restore() = 0;
  /// Shows the window in front, activated.
  virtual void show() = 0;
  /// Gives the window the keyboard focus.
  virtual void focus() = 0;
  virtual void hide() = 0;
  /// Destroys the window and ends the client.
  virtual void destroy() = 0;

  /// While on, the window's close button raises a close request instead of closing it.
  virtual void setPreventClose(bool prevent) = 0;
  /// Receives the close requests; an empty function unregisters.
  virtual void setCloseHandler(std::function<void()> handler) = 0;
};

/// The control of a QWindow; destroying the window quits the event loop.
std::shared_ptr<DesktopWindow> makeQtDesktopWindow();

/// The window control of the run; tests override it with a fake.
inline const auto desktopWindowProvider = Provider<std::shared_ptr<DesktopWindow>>(
    "desktopWindowProvider", [](Ref&) { return makeQtDesktopWindow(); });

}  // namespace velmorin
