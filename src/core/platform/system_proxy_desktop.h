#pragma once

// The desktop's proxy settings, one backend per place the system keeps them. Windows: WinINet's
// per-user Internet Settings in the registry (makeInternetSettingsBackend). Linux:
// - GSettings `org.gnome.system.proxy` (GNOME, Cinnamon, MATE, Budgie, and what reads it: GLib,
//   libproxy, browsers under those desktops), through GIO's settings API in this process;
//   present with a session bus.
// - KDE Plasma's "kioslaverc", group "Proxy Settings", the file edited in this process
//   (kioslaverc.h), followed by KIO's reparse signal on the session bus.
// Both the start-up check ("is a proxy switched on?", "switch it off") and the owner that points
// the desktop at the engine's mixed port go through these backends. Reads and writes are quick
// and local; only the wait for the desktop's settings service to take a write runs off the event
// loop, bounded by kDesktopSettingsLimit.

#include "core/async/clock.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace velmorin {

/// How long a write waits for the desktop's settings service to take it.
inline constexpr Millis kDesktopSettingsLimit{3000};

/// What the backends find the desktop's settings with: tests give their own.
struct DesktopTools {
  /// Whether `program` is on the search path.
  std::function<bool(const QString& program)> hasProgram;
  /// Whether a session bus is there (GSettings writes and KIO's signal need one).
  bool sessionBus = false;
  /// The folder of the user's configuration files, where kioslaverc is.
  QString configFolder;
  /// Bounds the wait for the settings service (kDesktopSettingsLimit).
  Clock* clock = &Clock::system();

  /// This session's: the session bus from DBUS_SESSION_BUS_ADDRESS, the folder from
  /// XDG_CONFIG_HOME (else ~/.config), waits on `clock`.
  static DesktopTools system(Clock& clock);
};

/// A stored value of one key; nothing when the key holds no value of its own.
using DesktopValue = std::optional<QString>;
/// The values of a backend's keys, by key.
using DesktopValues = QMap<QString, DesktopValue>;

/// Where the desktop is to send its traffic: HTTP, HTTPS and SOCKS on `host`:`port`, except for
/// the hosts and ranges of `ignoreHosts`.
struct DesktopProxyTarget {
  QString host;
  int port = 0;
  QStringList ignoreHosts;

  /// Loopback always; with `bypassLan` also the private and link-local ranges.
  static QStringList bypassList(bool bypassLan);
};

class DesktopProxyBackend {
 public:
  virtual ~DesktopProxyBackend() = default;
  /// The name the saved values are kept under ("gsettings", "kioslaverc").
  virtual QString name() const = 0;
  /// Whether the desktop keeps its setting here (its programs and what they need are there).
  virtual bool present() const = 0;
  /// The keys that make the setting, the mode first.
  virtual QStringList keys() const = 0;
  virtual QString modeKey() const = 0;
  /// The mode's values for a manual proxy and for none.
  virtual QString manualMode() const = 0;
  virtual QString noMode() const = 0;
  /// The values that point the desktop at `target`; `users` are the user's own values from
  /// before the first change (a backend keeps what of them the proxy does not replace).
  virtual DesktopValues valuesFor(const DesktopProxyTarget& target,
                                  const DesktopValues& users) const = 0;

  /// One key's value; throws DesktopProxyError when it cannot be read.
  virtual QCoro::Task<DesktopValue> readKey(QString key) = 0;
  /// The mode in effect, a default included; throws DesktopProxyError.
  virtual QCoro::Task<DesktopValue> readMode() { return readKey(modeKey()); }
  /// Writes (or, for nothing, resets to the desktop's default by removing) one key; throws
  /// DesktopProxyError when it cannot. The write may take effect only with commit().
  virtual QCoro::Task<> writeKey(QString key, DesktopValue value) = 0;
  /// After the writes: they take effect where the desktop keeps them (a file written, the
  /// settings service holding them); leaves no trace where the backend keeps nothing any more (a
  /// settings file without a value). Throws DesktopProxyError.
  virtual QCoro::Task<> commit() { co_return; }
  /// Tells the desktop's programs that the setting changed; failures are ignored.
  virtual QCoro::Task<> announce() { co_return; }

  /// The values of every key; throws DesktopProxyError.
  QCoro::Task<DesktopValues> readAll();
  /// Writes `values` (keys not named stay), commits, then announces the change. The mode goes
  /// first when `modeFirst` (switching off before the rest changes), else last (switching on when
  /// the rest is in place). Throws DesktopProxyError at the first key that fails.
  QCoro::Task<> writeAll(DesktopValues values, bool modeFirst);
  /// Whether the mode in effect is a manual proxy; throws DesktopProxyError.
  QCoro::Task<bool> isManual();
  /// Sets a manual mode to none (any other mode stays, automatic configuration included); true
  /// when it changed something. Throws DesktopProxyError.
  QCoro::Task<bool> switchManualOff();
};

/// A backend's program failed or answered what cannot be its setting.
class DesktopProxyError : public std::runtime_error {
 public:
  explicit DesktopProxyError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

/// Linux.
std::shared_ptr<DesktopProxyBackend> makeGsettingsBackend(DesktopTools tools);
std::shared_ptr<DesktopProxyBackend> makeKioBackend(DesktopTools tools);
/// Windows: the current user's "Software\Microsoft\Windows\CurrentVersion\Internet Settings".
/// The bypass list is the target's, with "<local>" (names without a dot) kept where the user's
/// own list had it.
std::shared_ptr<DesktopProxyBackend> makeInternetSettingsBackend();
/// Windows: `hosts` (names, addresses, ranges "address/length") as WinINet's bypass entries:
/// IPv4 ranges as octet wildcards ("10.*"; a /12 as its sixteen /16), IPv6 addresses in brackets,
/// IPv6 ranges left out (WinINet cannot match them).
QStringList wininetBypassList(const QStringList& hosts);

/// Every backend, present or not, in a fixed order.
std::vector<std::shared_ptr<DesktopProxyBackend>> desktopProxyBackends(const DesktopTools& tools);

}  // namespace velmorin
