#pragma once

#include <QObject>
#include <QPointer>

namespace velmorin {

/// The root navigator: the QML item that hosts the router's pages (RouterView registers itself).
/// Code outside the pages (toasts, the tray's dialogs) places what it shows above the whole
/// window through its context.
class RootNavigatorKey {
 public:
  /// The hosting item, or nullptr while no router view is shown.
  QObject* currentContext() const { return host_; }
  void attach(QObject* host) { host_ = host; }
  void detach(QObject* host) {
    if (host_ == host) host_ = nullptr;
  }

 private:
  QPointer<QObject> host_;
};

inline RootNavigatorKey rootNavigatorKey;

}  // namespace velmorin
