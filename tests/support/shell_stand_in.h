// A test's stand-in for the application shell: a view context under the shell's scaffold key
// that draws the notification controller's toasts, as the shell's overlay does.
#pragma once

#include "core/async/subscription.h"
#include "core/notification/in_app_notification_controller.h"
#include "core/state/provider_container.h"
#include "core/widget/notice_toast.h"
#include "core/widget/view_context.h"

namespace velmorin::test {

class ShellStandIn {
 public:
  ShellStandIn(ProviderContainer& container, ViewContext& context) : context_(context) {
    rootScaffoldKey().attach(&context_);
    watch_ =
        container.read(inAppNotificationControllerProvider)->watch([this](const Notice& notice) {
          showNotice(context_, notice);
          return true;
        });
  }
  ~ShellStandIn() {
    watch_.cancel();
    rootScaffoldKey().detach(&context_);
  }
  ShellStandIn(const ShellStandIn&) = delete;
  ShellStandIn& operator=(const ShellStandIn&) = delete;

 private:
  ViewContext& context_;
  Subscription watch_;
};

}  // namespace velmorin::test
