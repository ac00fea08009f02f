#include "features/desktop/data/auto_start_entry.h"

namespace velmorin {

AutoStartEntry::AutoStartEntry(QString location, QString appName, QString executable)
    : location_(std::move(location)),
      appName_(std::move(appName)),
      executable_(std::move(executable)) {}

}  // namespace velmorin
