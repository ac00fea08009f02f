#pragma once

#include "core/app_info/app_info_provider.h"
#include "core/preferences/preferences_notifier.h"

namespace velmorin {

/// Whether the log page shows debug tools: "debug_mode", on by default in the production
/// environment and off otherwise. Read only.
class DebugModeNotifier : public Notifier<bool> {
 public:
  bool build() override;
};

inline const auto debugModeNotifierProvider =
    NotifierProvider<DebugModeNotifier>("debugModeNotifierProvider");

}  // namespace velmorin
