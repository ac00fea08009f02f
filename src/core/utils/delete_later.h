#pragma once

#include <QObject>

namespace velmorin {

/// A deleter that leaves a QObject to the event loop (deleteLater): for objects whose owner may
/// let go of them while they are inside one of their own signals.
struct DeleteLater {
  void operator()(QObject* object) const {
    if (object) object->deleteLater();
  }
};

}  // namespace velmorin
