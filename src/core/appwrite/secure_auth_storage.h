#pragma once

#include <QCoroTask>

namespace velmorin {

/// The encrypted storage of the backend session cookies, installed once by the entry routine
/// before any backend client exists. Never fails: a failure is logged and the backend client
/// keeps its own defaults.
///
/// The backend subsystem brings the storage itself (master key, cookie store, migration of older
/// cookies); until then install() only logs that the defaults stay in place.
class SecureAuthStorage {
 public:
  static QCoro::Task<> install();
};

}  // namespace velmorin
