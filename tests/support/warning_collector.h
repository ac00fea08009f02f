#pragma once

#include <QStringList>

namespace velmorin::test {

/// Collects every warning, critical and fatal message Qt reports while alive, from any thread
/// (QML's included), and passes each on to the handler installed before it.
class WarningCollector {
 public:
  WarningCollector();
  ~WarningCollector();
  WarningCollector(const WarningCollector&) = delete;
  WarningCollector& operator=(const WarningCollector&) = delete;
  /// The messages seen so far.
  QStringList warnings() const;
};

}  // namespace velmorin::test
