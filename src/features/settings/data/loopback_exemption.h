#pragma once

#include "core/state/provider.h"

#include <QCoroTask>

#include <memory>

namespace velmorin {

/// Whether the system's store apps may reach loopback addresses (needed while the system proxy
/// points at the client), and the command that allows it.
class LoopbackExemption {
 public:
  virtual ~LoopbackExemption() = default;
  /// True when every store app is exempt.
  virtual QCoro::Task<bool> isApplied() = 0;
  /// Grants the exemption; true when it was granted.
  virtual QCoro::Task<bool> apply() = 0;
};

/// This platform isolates no app from loopback: the exemption always counts as present and
/// applying it has nothing to do.
class NoLoopbackIsolation final : public LoopbackExemption {
 public:
  QCoro::Task<bool> isApplied() override { co_return true; }
  QCoro::Task<bool> apply() override { co_return true; }
};

inline const auto loopbackExemptionProvider = Provider<std::shared_ptr<LoopbackExemption>>(
    "loopbackExemptionProvider", [](Ref&) -> std::shared_ptr<LoopbackExemption> {
      return std::make_shared<NoLoopbackIsolation>();
    });

}  // namespace velmorin
