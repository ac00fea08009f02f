#pragma once

#include "core/logger/logger.h"

namespace velmorin {

namespace detail {

/// Gives a class the logger named after the object's run-time type (the most derived class,
/// type arguments included). Polymorphic on purpose: typeid(*this) sees the concrete class.
class RuntimeTypeLogger {
 public:
  virtual ~RuntimeTypeLogger() = default;

 protected:
  Logger& logger() const { return Logger::forType(typeid(*this)); }
};

}  // namespace detail

/// Mixin of state holders:  class ConnectionNotifier : public QObject, public AppLogger { ...
///   logger().info("connecting"); }   logs under "ConnectionNotifier".
class AppLogger : public detail::RuntimeTypeLogger {};
/// Mixin of repositories, services, preference entries, the migration and the HTTP client.
class InfraLogger : public detail::RuntimeTypeLogger {};
/// Mixin of views and view models.
class PresLogger : public detail::RuntimeTypeLogger {};

}  // namespace velmorin
