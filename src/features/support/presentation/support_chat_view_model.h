#pragma once

#include "core/state/presentation/view_model.h"

#include <QtQml/qqmlregistration.h>

namespace velmorin {

/// Opens and closes the support chat page (above the shell).
class SupportChatViewModel : public ViewModel {
  Q_OBJECT
  QML_ELEMENT

 public:
  using ViewModel::ViewModel;

  Q_INVOKABLE void open();
  Q_INVOKABLE void close();

 protected:
  void bind() override {}
};

}  // namespace velmorin
