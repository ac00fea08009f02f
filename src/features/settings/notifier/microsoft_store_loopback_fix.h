#pragma once

#include "core/state/async_provider.h"

namespace velmorin {

/// Whether the store apps' loopback exemption is present (true). Checked when first watched;
/// apply() grants it and checks again.
class MicrosoftStoreLoopbackFix : public AsyncNotifier<bool> {
 public:
  QCoro::Task<bool> build() override;
  /// Runs the exemption command, then checks again; answers whether the command succeeded.
  QCoro::Task<bool> apply();
};

/// Kept for the run once created.
inline const auto microsoftStoreLoopbackFixProvider =
    AsyncNotifierProvider<MicrosoftStoreLoopbackFix>("microsoftStoreLoopbackFixProvider");

}  // namespace velmorin
