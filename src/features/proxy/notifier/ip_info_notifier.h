#pragma once

#include "core/state/async_provider.h"
#include "features/proxy/model/ip_info.h"

namespace velmorin {

/// The exit-IP information of the running connection.
///
/// Until the exit-IP lookup is built this holder has no source: its value is always an error
/// (the IP is unknown) and refresh() does nothing. Callers already use it as the lookup will:
/// watch ipInfoNotifierProvider, call refresh(), invalidate it to discard the information.
class IpInfoNotifier : public AsyncNotifier<IpInfo> {
 public:
  QCoro::Task<IpInfo> build() override;
  /// Asks for a new lookup; does nothing while one runs unless `clearCurrent`.
  virtual QCoro::Task<> refresh(bool clearCurrent = false);
};

/// Released 20 s after its last watcher leaves.
inline const auto ipInfoNotifierProvider =
    AsyncNotifierProvider<IpInfoNotifier>::autoDispose("ipInfoNotifierProvider");

}  // namespace velmorin
