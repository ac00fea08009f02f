#include "core/widget/view_context.h"

namespace velmorin {

ViewContext::ViewContext(Clock& clock, QObject* parent)
    : QObject(parent), toasts_(new ToastHost(clock, this)), dialogs_(new DialogHost(this)) {}

ViewContext::~ViewContext() = default;

void ViewContext::setHasDrawer(bool hasDrawer) {
  if (hasDrawer_ == hasDrawer) return;
  hasDrawer_ = hasDrawer;
  Q_EMIT hasDrawerChanged();
}

void ViewContext::openDrawer() {
  if (hasDrawer_) Q_EMIT drawerRequested();
}

void ScaffoldKey::attach(ViewContext* context) {
  if (context_ == context) return;
  if (context_) disconnect(context_, nullptr, this, nullptr);
  context_ = context;
  if (context) {
    connect(context, &QObject::destroyed, this, &ScaffoldKey::currentContextChanged);
  }
  Q_EMIT currentContextChanged();
}

void ScaffoldKey::detach(ViewContext* context) {
  if (!context || context_ != context) return;
  attach(nullptr);
}

ScaffoldKey& rootScaffoldKey() {
  static ScaffoldKey key;
  return key;
}

}  // namespace velmorin
