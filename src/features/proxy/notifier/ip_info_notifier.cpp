#include "features/proxy/notifier/ip_info_notifier.h"

#include <stdexcept>

namespace velmorin {

using namespace std::chrono_literals;

QCoro::Task<IpInfo> IpInfoNotifier::build() {
  ref().disposeDelay(20s);
  throw std::runtime_error("the exit IP is unknown");
  co_return IpInfo{};
}

QCoro::Task<> IpInfoNotifier::refresh(bool) { co_return; }

}  // namespace velmorin
