#pragma once

#include "core/state/presentation/view_model.h"

namespace velmorin {

/// The target of the e-mail-verified link: after the frame in which the page is built, loads
/// the current user again (the e-mail is now verified) and goes to "/profile".
class EmailVerifiedLinkViewModel : public ViewModel {
  Q_OBJECT
  QML_ELEMENT

 public:
  using ViewModel::ViewModel;

 protected:
  void bind() override;
};

}  // namespace velmorin
