#pragma once

// The one owner of the desktop's proxy setting while the engine runs in system-proxy mode: it
// points every desktop setting present at the engine's mixed port and gives the user's own values
// back. The values it replaces are kept in a private record file before the first change, so that
// a run that ended without giving them back (a crash, a kill) is mended by the next start.

#include "core/async/serial_queue.h"
#include "core/logger/layer_loggers.h"
#include "core/platform/system_proxy_desktop.h"
#include "core/state/provider.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace velmorin {

class SystemProxyOwner final : public InfraLogger,
                               public std::enable_shared_from_this<SystemProxyOwner> {
 public:
  /// Called with a plain sentence when no desktop setting is present at all.
  using Notice = std::function<void(const QString& text)>;

  /// `recordFile` holds the replaced values while the setting is ours (0600). Make it with
  /// std::make_shared: running operations keep it alive.
  SystemProxyOwner(QString recordFile, DesktopTools tools, Notice noDesktopSetting = {});

  /// Points every present desktop setting at `target`. The first call after a release keeps the
  /// values it replaces in the record first (a backend whose values cannot be read or kept is
  /// left alone); later calls only change the target. Never fails; failures are logged.
  QCoro::Task<> engage(DesktopProxyTarget target);
  /// Puts back exactly the values of the record and deletes it; nothing when there is none. A
  /// backend that cannot be written keeps the record for the next try. Never fails.
  QCoro::Task<> release();

  const QString& recordFile() const { return recordFile_; }

 private:
  QCoro::Task<> runEngage(DesktopProxyTarget target);
  QCoro::Task<> runRelease();
  std::shared_ptr<DesktopProxyBackend> presentBackend(const QString& name) const;

  QString recordFile_;
  DesktopTools tools_;
  Notice noDesktopSetting_;
  SerialQueue operations_;
};

/// The saved values of each backend, by the backend's name.
using SystemProxyRecord = std::map<QString, DesktopValues>;
/// Reads a record file's content: a JSON object of backends, each an object of keys whose values
/// are texts or null. Nothing when it is not one.
std::optional<SystemProxyRecord> readSystemProxyRecord(const QByteArray& bytes);
QByteArray writeSystemProxyRecord(const SystemProxyRecord& record);

/// Appends one warning line to the engine log "box.log" in the engine's own line format.
void appendEngineLogWarning(const QString& logFile, const QString& text);

/// The owner for the run: its record "system_proxy.json" in the working folder (kept across
/// restarts of the machine), its notice written to the engine log there. Needs the loaded
/// `appDirectoriesProvider`.
std::shared_ptr<SystemProxyOwner> makeSystemProxyOwner(Ref& ref);
inline const auto systemProxyOwnerProvider =
    Provider<std::shared_ptr<SystemProxyOwner>>("systemProxyOwnerProvider", makeSystemProxyOwner);

}  // namespace velmorin
