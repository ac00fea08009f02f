#include "devtools/presentation/demo_counter_view_model.h"

namespace velmorin {

void DemoCounterViewModel::bind() {
  watch(demoCounterProvider, [this](int count) {
    if (count_ == count) return;
    count_ = count;
    Q_EMIT countChanged();
  });
}

void DemoCounterViewModel::increment() { notifier(demoCounterProvider).increment(); }

}  // namespace velmorin
