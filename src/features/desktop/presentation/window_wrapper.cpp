#include "window_wrapper.h"

#include "core/state/presentation/view_model.h"
#include "features/desktop/data/desktop_window.h"
#include "features/desktop/notifier/window_notifier.h"

#include <QQuickWindow>

namespace velmorin {

WindowWrapper::WindowWrapper(QQuickItem* parent) : QQuickItem(parent) {}

WindowWrapper::~WindowWrapper() = default;

void WindowWrapper::componentComplete() {
  QQuickItem::componentComplete();
  attachWindow();
}

void WindowWrapper::itemChange(ItemChange change, const ItemChangeData& data) {
  QQuickItem::itemChange(change, data);
  if (change == ItemSceneChange && isComponentComplete()) attachWindow();
}

void WindowWrapper::attachWindow() {
  ProviderContainer* container = providerContainerOf(this);
  if (!container || !window()) return;
  container->read(desktopWindowProvider)->attach(window());
  if (!binding_) binding_ = std::make_unique<WindowBinding>(*container);
}

}  // namespace velmorin
