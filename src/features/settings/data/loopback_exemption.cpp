#include "features/settings/data/loopback_exemption.h"

#include "core/platform/child_process.h"

#include <algorithm>

namespace velmorin {

const QStringList kLoopbackPackageFamilies = {
    QStringLiteral("Microsoft.WindowsStore_8wekyb3d8bbwe"),
    QStringLiteral("Microsoft.StorePurchaseApp_8wekyb3d8bbwe")};

namespace {

bool isPackageFamilyName(const QString& name) {
  return !name.isEmpty() && std::all_of(name.begin(), name.end(), [](QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'.' || c == u'_' || c == u'-';
  });
}

}  // namespace

QString loopbackExemptCommand(const QStringList& families) {
  QStringList commands;
  for (const QString& family : families)
    if (isPackageFamilyName(family))
      commands << QStringLiteral("CheckNetIsolation.exe LoopbackExempt -a -n=") + family;
  return commands.join(QStringLiteral(" & "));
}

CheckNetIsolationExemption::CheckNetIsolationExemption(Clock& clock, LoopbackTools tools)
    : clock_(clock), tools_(std::move(tools)) {}

QCoro::Task<bool> CheckNetIsolationExemption::isApplied() {
  const QStringList arguments = {QStringLiteral("LoopbackExempt"), QStringLiteral("-s")};
  const ChildRun run = co_await runChild(tools_.checkNetIsolation, arguments, std::nullopt, clock_);
  if (!run.failure.isEmpty()) co_return false;
  const QString listing = QString::fromUtf8(run.standardOutput).toLower();
  co_return std::all_of(
      kLoopbackPackageFamilies.begin(), kLoopbackPackageFamilies.end(),
      [&listing](const QString& family) { return listing.contains(family.toLower()); });
}

QCoro::Task<bool> CheckNetIsolationExemption::apply() {
  const QString script =
      QStringLiteral(
          "$p = Start-Process -Verb RunAs -WindowStyle Hidden -Wait -PassThru cmd.exe "
          "-ArgumentList '/c','") +
      loopbackExemptCommand(kLoopbackPackageFamilies) + QStringLiteral("'; exit $p.ExitCode");
  const QStringList arguments = {QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"),
                                 QStringLiteral("-Command"), script};
  const ChildRun run = co_await runChild(tools_.powershell, arguments, std::nullopt, clock_);
  co_return run.failure.isEmpty() && run.exitCode == 0;
}

}  // namespace velmorin
