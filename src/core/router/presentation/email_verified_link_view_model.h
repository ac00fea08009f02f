#pragma once

#include "core/async/clock.h"
#include "core/state/presentation/view_model.h"

namespace velmorin {

/// The target of the e-mail-verified link: after the frame in which the page is built, loads
/// the current user again (the e-mail is now verified) and goes to "/profile", at once or
/// `delay` milliseconds later (on the container's clock). A page that goes before goes nowhere.
class EmailVerifiedLinkViewModel : public velmorin::ViewModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(int delay MEMBER delay_)

 public:
  using ViewModel::ViewModel;

 protected:
  void bind() override;

 private:
  void openProfile();

  int delay_ = 0;
  TimerHandle timer_;
};

}  // namespace velmorin
