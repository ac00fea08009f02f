#pragma once

#include "core/logger/layer_loggers.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace velmorin {

/// What the connection asks of the operating system.
class ConnectionPlatformSource {
 public:
  virtual ~ConnectionPlatformSource() = default;
  /// True when the process may create a TUN device.
  virtual QCoro::Task<bool> checkPrivilege() = 0;
};

/// Linux: the process is privileged when it runs as root or holds CAP_NET_ADMIN among its
/// effective capabilities ("CapEff" of /proc/self/status); Windows: when its token is elevated
/// (the arguments are not used there; a token that cannot be opened or read counts as not
/// elevated, logged with the system's error). A query that fails otherwise counts as privileged
/// (logged as a warning): the engine then reports what it cannot do.
class ConnectionPlatformSourceImpl : public ConnectionPlatformSource, public InfraLogger {
 public:
  /// `statusFile` and `effectiveUserId` (-1: the process's own) are replaced by tests.
  explicit ConnectionPlatformSourceImpl(QString statusFile = QStringLiteral("/proc/self/status"),
                                        long long effectiveUserId = -1)
      : statusFile_(std::move(statusFile)), euid_(effectiveUserId) {}

  QCoro::Task<bool> checkPrivilege() override;

 private:
  bool queryPrivilege() const;

  QString statusFile_;
  long long euid_;
};

/// Windows: whether the token of `process` (a process handle) is elevated; false, with a warning
/// naming the system's error, when the token cannot be opened or read.
bool isProcessElevated(void* process);

}  // namespace velmorin
