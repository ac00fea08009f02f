#include "features/server/notifier/server_list.h"

#include "core/appwrite/appwrite_account.h"
#include "core/appwrite/appwrite_exception.h"
#include "core/logger/logger.h"

#include <deque>

namespace velmorin {

namespace {

const QString kDatabaseId = QString::fromLatin1(kAppwriteProjectId);
const QString kPrivateServers = QStringLiteral("private_servers");
const QString kPublicServers = QStringLiteral("public_servers");

QString channelOf(const QString& collection) {
  return QStringLiteral("databases.%1.collections.%2.documents").arg(kDatabaseId, collection);
}

// The oldest `limit` documents first.
QStringList oldestFirst(int limit) {
  return {AppwriteQuery::orderAsc(QStringLiteral("$createdAt")), AppwriteQuery::limit(limit)};
}

QCoro::Task<QList<ServerEntity>> listServers(std::shared_ptr<AppwriteDatabases> databases,
                                             QString collection, int limit) {
  const QStringList queries = oldestFirst(limit);
  const AppwriteDocumentList list =
      co_await databases->listDocuments(kDatabaseId, collection, queries);
  QList<ServerEntity> servers;
  servers.reserve(list.documents.size());
  for (const AppwriteDocument& document : list.documents)
    servers.append(ServerEntity::fromAppwriteDocument(document.data));
  co_return servers;
}

QString count(const QList<ServerEntity>& servers) {
  return QString::number(servers.size()) + QStringLiteral(" servers.");
}

// One run of the list stream. Realtime messages queue up and one drain at a time handles them.
struct Feed {
  std::shared_ptr<AppwriteDatabases> databases;
  std::shared_ptr<AppwriteRealtime> realtime;
  std::function<VpnActivity()> activity;
  StreamController<QList<ServerEntity>> out = StreamController<QList<ServerEntity>>::unbuffered();
  StreamSubscription subscription;
  std::deque<AppwriteRealtimeMessage> pending;
  bool draining = false;
  bool subscriptionDone = false;
  bool cancelled = false;
  // Lets go of the controller's hold on this feed once the stream has ended.
  std::function<void()> release;
};

// Whether a realtime message may reload the list now; logs why not.
bool mayReload(const VpnActivity& activity) {
  switch (activity.kind) {
    case VpnActivity::Kind::up:
      Logger::app().debug(
          QStringLiteral("VPN is connected (CONNECTED), skipping server list update."));
      return false;
    case VpnActivity::Kind::switching:
      Logger::app().debug(QStringLiteral("VPN is switching state (") + activity.state +
                          QStringLiteral("), skipping server list update."));
      return false;
    case VpnActivity::Kind::down:
      return true;
  }
  return true;
}

QCoro::Task<> drain(std::shared_ptr<Feed> feed) {
  feed->draining = true;
  while (!feed->pending.empty() && !feed->cancelled) {
    const AppwriteRealtimeMessage message = std::move(feed->pending.front());
    feed->pending.pop_front();
    if (!mayReload(feed->activity())) continue;
    Logger::app().debug(QStringLiteral("Realtime event received: ") +
                        message.events.join(QStringLiteral(", ")));
    const QList<ServerEntity> servers = co_await fetchAndMergeServers(feed->databases);
    if (feed->cancelled) break;
    feed->out.add(servers);
    Logger::app().debug(QStringLiteral("Server list updated via Realtime: ") + count(servers));
  }
  feed->draining = false;
  if (feed->subscriptionDone && !feed->cancelled) {
    feed->out.close();
    feed->release();
  }
}

QCoro::Task<> run(std::shared_ptr<Feed> feed) {
  Logger::app().debug(QStringLiteral("Attempting to load initial server list..."));
  const QList<ServerEntity> servers = co_await fetchAndMergeServers(feed->databases);
  if (feed->cancelled) co_return;
  feed->out.add(servers);
  Logger::app().debug(QStringLiteral("Initial server list loaded: ") + count(servers));
  Logger::app().debug(QStringLiteral("Subscribing to Appwrite Realtime for server updates..."));
  // An unconfigured client refuses every subscription at once; offline there is nothing to
  // follow, and the list stays as fetched rather than turning into an error.
  if (!feed->realtime->client().configured()) co_return;
  const std::weak_ptr<Feed> weak = feed;
  const QStringList channels{channelOf(kPublicServers), channelOf(kPrivateServers)};
  feed->subscription = feed->realtime->subscribe(channels).listen(
      [weak](const AppwriteRealtimeMessage& message) {
        const auto f = weak.lock();
        if (!f || f->cancelled) return;
        f->pending.push_back(message);
        if (!f->draining) drain(f);
      },
      [weak](const AnyError& error, const StackTrace& stackTrace) {
        const auto f = weak.lock();
        if (!f || f->cancelled) return;
        f->cancelled = true;
        f->pending.clear();
        f->out.addError(error, stackTrace);
        f->out.close();
        f->release();
      },
      [weak] {
        const auto f = weak.lock();
        if (!f || f->cancelled) return;
        f->subscriptionDone = true;
        if (f->draining) return;
        f->out.close();
        f->release();
      });
}

}  // namespace

QCoro::Task<QList<ServerEntity>> fetchAndMergeServers(
    std::shared_ptr<AppwriteDatabases> databases) {
  QList<ServerEntity> servers;
  try {
    servers = co_await listServers(databases, kPrivateServers, 100);
  } catch (const AppwriteException& error) {
    if (error.code() == 401 || error.code() == 403) {
      Logger::app().debug(
          QStringLiteral("User does not have access to private servers (skipped)."));
    } else {
      Logger::app().error(QStringLiteral("Error loading private servers: ") +
                          AnyError::current().toString());
    }
  } catch (...) {
    Logger::app().error(QStringLiteral("Unexpected error loading private servers: ") +
                        AnyError::current().toString());
  }
  try {
    const QList<ServerEntity> publicServers = co_await listServers(databases, kPublicServers, 1000);
    servers.append(publicServers);
  } catch (...) {
    const AnyError error = AnyError::current();
    Logger::app().error(QStringLiteral("Error loading public servers: ") + error.toString(), error);
  }
  co_return servers;
}

Stream<QList<ServerEntity>> serverListStream(std::shared_ptr<AppwriteDatabases> databases,
                                             std::shared_ptr<AppwriteRealtime> realtime,
                                             std::function<VpnActivity()> activity) {
  auto feed = std::make_shared<Feed>();
  feed->databases = std::move(databases);
  feed->realtime = std::move(realtime);
  feed->activity = std::move(activity);
  const std::weak_ptr<Feed> weak = feed;
  // The feed lives until the stream ends or its listener leaves: the controller holds it.
  const auto holder = std::make_shared<std::shared_ptr<Feed>>(feed);
  feed->release = [weakHolder = std::weak_ptr(holder)] {
    if (const auto h = weakHolder.lock()) h->reset();
  };
  feed->out.setOnListen([weak] {
    if (const auto f = weak.lock()) run(f);
  });
  feed->out.setOnCancel([holder] {
    const std::shared_ptr<Feed> f = std::exchange(*holder, nullptr);
    if (!f) return;
    f->cancelled = true;
    f->pending.clear();
    f->subscription.cancel();
  });
  return feed->out.stream();
}

Stream<QList<ServerEntity>> serverList(Ref ref) {
  ProviderContainer* container = &ref.container();
  return serverListStream(ref.watch(appwriteDatabasesProvider), ref.watch(appwriteRealtimeProvider),
                          [container] { return container->read(vpnActivityProvider); });
}

}  // namespace velmorin
