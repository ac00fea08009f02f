#pragma once

#include "core/async/clock.h"
#include "core/state/provider.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>

namespace velmorin {

/// Whether the system's store apps may reach loopback addresses (needed while the system proxy
/// points at the client), and the command that allows it.
class LoopbackExemption {
 public:
  virtual ~LoopbackExemption() = default;
  /// True when every store app is exempt.
  virtual QCoro::Task<bool> isApplied() = 0;
  /// Grants the exemption; true when it was granted.
  virtual QCoro::Task<bool> apply() = 0;
};

/// A system that isolates no app from loopback: the exemption always counts as present and
/// applying it has nothing to do.
class NoLoopbackIsolation final : public LoopbackExemption {
 public:
  QCoro::Task<bool> isApplied() override { co_return true; }
  QCoro::Task<bool> apply() override { co_return true; }
};

/// The package families of the two store apps, in this order.
extern const QStringList kLoopbackPackageFamilies;

/// The hidden shell's command that exempts each family: "CheckNetIsolation.exe LoopbackExempt
/// -a -n=<family>" joined by " & ". A name that is not a package family name (letters, digits,
/// ".", "_", "-") is left out, so nothing in it needs quoting.
QString loopbackExemptCommand(const QStringList& families);

/// The programs CheckNetIsolationExemption starts (found by the system's search).
struct LoopbackTools {
  QString checkNetIsolation = QStringLiteral("CheckNetIsolation.exe");
  QString powershell = QStringLiteral("powershell");
};

/// Windows's exemption: the listing of "CheckNetIsolation.exe LoopbackExempt -s" must name every
/// family (case ignored); applying runs the exemption command in a hidden shell that PowerShell
/// starts with administrator rights (the system asks the user), and succeeds on exit code 0.
class CheckNetIsolationExemption final : public LoopbackExemption {
 public:
  explicit CheckNetIsolationExemption(Clock& clock, LoopbackTools tools = {});
  QCoro::Task<bool> isApplied() override;
  QCoro::Task<bool> apply() override;

 private:
  Clock& clock_;
  LoopbackTools tools_;
};

/// This system's exemption (loopback_exemption_<system>.cpp).
std::shared_ptr<LoopbackExemption> makeLoopbackExemption(Ref& ref);

inline const auto loopbackExemptionProvider = Provider<std::shared_ptr<LoopbackExemption>>(
    "loopbackExemptionProvider", makeLoopbackExemption);

}  // namespace velmorin
