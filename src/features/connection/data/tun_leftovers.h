#pragma once

// A connection in TUN mode changes the system's routing until the engine stops it; a client
// killed meanwhile leaves its rules behind. The marker file says so to the next run, which has
// the engine remove them before the client uses the network.

#include "singbox/service/singbox_service.h"

#include <QCoroTask>
#include <QDir>
#include <QString>

#include <memory>

namespace velmorin {

/// "tun-run" in the working folder: written before a start in TUN mode, removed after a stop.
QString tunRunMarker(const QDir& workingDir);

/// When the marker is there, stops the engine (a stop with nothing running removes what a killed
/// run left) and removes the marker; failures are logged and leave the marker for the next run.
QCoro::Task<> removeTunLeftovers(std::shared_ptr<SingboxService> engine, QDir workingDir);

}  // namespace velmorin
