#include "tray_wrapper.h"

#include "core/state/presentation/view_model.h"
#include "features/system_tray/notifier/system_tray_notifier.h"

namespace velmorin {

TrayWrapper::TrayWrapper(QQuickItem* parent) : QQuickItem(parent) {}

TrayWrapper::~TrayWrapper() = default;

void TrayWrapper::componentComplete() {
  QQuickItem::componentComplete();
  if (ProviderContainer* container = providerContainerOf(this))
    binding_ = std::make_unique<TrayBinding>(*container);
}

}  // namespace velmorin
