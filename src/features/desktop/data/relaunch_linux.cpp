#include "features/desktop/data/relaunch.h"

namespace velmorin {

RelaunchCommand prepareRelaunch(const QString& executable, const QString&) {
  return {executable, {kRelaunchArgument}};
}

}  // namespace velmorin
