#pragma once

#include "core/async/stream.h"
#include "core/logger/layer_loggers.h"
#include "core/model/result_task.h"
#include "core/state/provider.h"
#include "features/proxy/model/proxy_entity.h"
#include "features/proxy/model/proxy_failure.h"
#include "singbox/model/singbox_outbound_group.h"

#include <QList>
#include <QString>

#include <memory>

namespace velmorin {

class SingboxService;

using ProxyGroupsResult = Result<ProxyFailure, QList<ProxyGroupEntity>>;

/// The groups of one engine message as the screens see them, in the message's order. A member
/// that is itself a group of the message carries that group's selected tag (the later group wins
/// when a tag comes twice); with `dropHidden`, members marked "§hide§" are left out.
QList<ProxyGroupEntity> toProxyGroups(const QList<SingboxOutboundGroup>& groups, bool dropHidden);

/// The group a URL test of `groupTag` runs on: "auto" and "select" themselves, "select" for any
/// other tag (only these groups can test).
QString urlTestGroupFor(const QString& groupTag);

/// The engine's outbound groups: watching them, switching a group's outbound, URL tests.
class ProxyRepository {
 public:
  virtual ~ProxyRepository() = default;

  /// Every groups message with hidden members dropped; a stream error becomes an unexpected
  /// failure result and the stream goes on. Throws SingboxCommandError when the engine refuses
  /// the command client.
  virtual Stream<ProxyGroupsResult> watchProxies() = 0;
  /// The same over the active groups (a command client of its own per call); nothing dropped.
  virtual Stream<ProxyGroupsResult> watchActiveProxies() = 0;
  /// Makes the group use the outbound; an engine answer becomes an unexpected failure.
  virtual ResultTask<ProxyFailure, Unit> selectProxy(const QString& groupTag,
                                                     const QString& outboundTag) = 0;
  /// Tests the group "auto" or "select"; any other tag tests "select" (with a warning).
  virtual ResultTask<ProxyFailure, Unit> urlTest(const QString& groupTag) = 0;
};

class ProxyRepositoryImpl final : public ProxyRepository, public InfraLogger {
 public:
  explicit ProxyRepositoryImpl(std::shared_ptr<SingboxService> service)
      : service_(std::move(service)) {}

  Stream<ProxyGroupsResult> watchProxies() override;
  Stream<ProxyGroupsResult> watchActiveProxies() override;
  ResultTask<ProxyFailure, Unit> selectProxy(const QString& groupTag,
                                             const QString& outboundTag) override;
  ResultTask<ProxyFailure, Unit> urlTest(const QString& groupTag) override;

 private:
  Stream<ProxyGroupsResult> mapped(const Stream<QList<SingboxOutboundGroup>>& groups,
                                   bool dropHidden, const QString& errorLine) const;

  std::shared_ptr<SingboxService> service_;
};

/// The outbound-group repository over the engine service, kept for the run.
std::shared_ptr<ProxyRepository> makeProxyRepository(Ref& ref);
inline const auto proxyRepositoryProvider =
    Provider<std::shared_ptr<ProxyRepository>>("proxyRepositoryProvider", makeProxyRepository);

}  // namespace velmorin
