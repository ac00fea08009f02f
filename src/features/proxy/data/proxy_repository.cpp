#include "features/proxy/data/proxy_repository.h"

#include "core/model/exception_handler.h"
#include "singbox/service/singbox_service.h"
#include "singbox/service/singbox_service_provider.h"

#include <QHash>

namespace velmorin {

namespace {

ProxyFailure unexpectedFailure(const AnyError& error, const StackTrace& stackTrace) {
  return ProxyFailure::unexpected(error, stackTrace);
}

/// An engine call whose error text becomes an unexpected failure without a stack trace; what the
/// run throws becomes one with the trace.
ResultTask<ProxyFailure, Unit> engineCall(ResultTask<QString, Unit> call) {
  return ExceptionHandler::exceptionHandler(
      [call]() -> QCoro::Task<Result<ProxyFailure, Unit>> {
        const Result<QString, Unit> answer = co_await call.run();
        if (answer.isLeft()) co_return Left{ProxyFailure::unexpected(answer.left())};
        co_return Right{Unit{}};
      },
      unexpectedFailure);
}

}  // namespace

QString urlTestGroupFor(const QString& groupTag) {
  const QString select = QStringLiteral("select");
  return groupTag == QStringLiteral("auto") || groupTag == select ? groupTag : select;
}

QList<ProxyGroupEntity> toProxyGroups(const QList<SingboxOutboundGroup>& groups, bool dropHidden) {
  QHash<QString, QString> selectedOf;
  for (const auto& group : groups) selectedOf.insert(group.tag(), group.selected());
  QList<ProxyGroupEntity> result;
  result.reserve(groups.size());
  for (const auto& group : groups) {
    QList<ProxyItemEntity> items;
    items.reserve(group.items().size());
    for (const auto& member : group.items()) {
      const auto found = selectedOf.constFind(member.tag());
      ProxyItemEntity item(
          member.tag(), member.type(), member.urlTestDelay(),
          found == selectedOf.constEnd() ? std::nullopt : std::optional<QString>(*found));
      if (dropHidden && !item.isVisible()) continue;
      items.append(std::move(item));
    }
    result.append(ProxyGroupEntity(group.tag(), group.type(), group.selected(), std::move(items)));
  }
  return result;
}

Stream<ProxyGroupsResult> ProxyRepositoryImpl::mapped(
    const Stream<QList<SingboxOutboundGroup>>& groups, bool dropHidden,
    const QString& errorLine) const {
  Logger* log = &logger();
  return groups.transform<ProxyGroupsResult>(
      [dropHidden](StreamController<ProxyGroupsResult>& out,
                   const QList<SingboxOutboundGroup>& message) {
        out.add(ProxyGroupsResult::success(toProxyGroups(message, dropHidden)));
      },
      [log, errorLine](StreamController<ProxyGroupsResult>& out, const AnyError& error,
                       const StackTrace& stackTrace) {
        log->error(errorLine, error, stackTrace);
        out.add(ProxyGroupsResult::failure(ProxyFailure::unexpected(error, stackTrace)));
      });
}

Stream<ProxyGroupsResult> ProxyRepositoryImpl::watchProxies() {
  return mapped(service_->watchGroups(), true, QStringLiteral("error watching proxies"));
}

Stream<ProxyGroupsResult> ProxyRepositoryImpl::watchActiveProxies() {
  return mapped(service_->watchActiveGroups(), false,
                QStringLiteral("error watching active proxies"));
}

ResultTask<ProxyFailure, Unit> ProxyRepositoryImpl::selectProxy(const QString& groupTag,
                                                                const QString& outboundTag) {
  return engineCall(service_->selectOutbound(groupTag, outboundTag));
}

ResultTask<ProxyFailure, Unit> ProxyRepositoryImpl::urlTest(const QString& groupTag) {
  const QString tag = urlTestGroupFor(groupTag);
  if (tag != groupTag) logger().warning(QStringLiteral("only proxy group can do url test"));
  return engineCall(service_->urlTest(tag));
}

std::shared_ptr<ProxyRepository> makeProxyRepository(Ref& ref) {
  return std::make_shared<ProxyRepositoryImpl>(ref.watch(singboxServiceProvider));
}

}  // namespace velmorin
