#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace velmorin {

/// The computer's own id as the system keeps it, prefixed with its kind; nothing when the system
/// keeps none. Windows: "win:" + the registry's "MachineGuid" of the machine's cryptography key,
/// as stored; Linux: "machine:" + the trimmed content of "/etc/machine-id". A value that cannot be
/// read is logged on "auth" as "MachineGuid read failed: " + the error and counts as none.
std::optional<QString> systemMachineId();

/// Where the device identity takes the system's id from; tests give their own.
using MachineIdSource = std::function<std::optional<QString>()>;

}  // namespace velmorin
