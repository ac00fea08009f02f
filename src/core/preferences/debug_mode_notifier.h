#pragma once

#include "core/app_info/environment.h"
#include "core/preferences/preferences_notifier.h"

#include <QObject>

namespace velmorin {

/// Whether the log page shows debug tools: "debug_mode", on by default in the production
/// environment and off otherwise. Read only.
class DebugModeNotifier : public QObject {
  Q_OBJECT
 public:
  /// "debug_mode" with the default of `environment`.
  static PreferenceDefinition<bool> definition(Environment environment);

  DebugModeNotifier(std::shared_ptr<PreferenceStore> store, Environment environment,
                    QObject* parent = nullptr);

  bool state() const { return state_; }

 private:
  bool state_;
};

}  // namespace velmorin
