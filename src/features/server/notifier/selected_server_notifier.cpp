#include "core/async/fire_and_forget.h"
#include "core/logger/logger.h"
#include "core/preferences/shared_preferences.h"
#include "core/storage/secure_storage.h"
#include "core/storage/secure_storage_provider.h"
#include "features/server/notifier/server_list.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <stdexcept>

namespace velmorin {

namespace {

// One JSON text value, escaped as the JSON writer does.
QString jsonText(const QString& text) {
  const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString optionalText(const QJsonObject& object, const QString& key) {
  const QJsonValue value = object.value(key);
  if (value.isUndefined() || value.isNull()) return QString();
  if (!value.isString())
    throw std::invalid_argument(
        QStringLiteral("\"%1\" of the stored server is not text").arg(key).toStdString());
  return value.toString();
}

}  // namespace

template <>
void state_detail::ValueElement<ServerEntity>::setState(ServerEntity next) {
  if (state_ && !error_ && identical(*state_, next)) return;
  std::optional<ServerEntity> prev = std::move(state_);
  state_.emplace(std::move(next));
  error_ = AnyError();
  notifyListeners(&prev, &*state_);
  stateSet();
}

QString selectedServerJson(const ServerEntity& server) {
  return QStringLiteral("{\"id\":%1,\"country\":%2,\"city\":%3,\"url\":%4}")
      .arg(jsonText(server.id()), jsonText(server.country()), jsonText(server.city()),
           jsonText(server.url()));
}

ServerEntity selectedServerFromJson(const QString& json) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError)
    throw std::invalid_argument(error.errorString().toStdString());
  if (!document.isObject()) throw std::invalid_argument("the stored server is not a JSON object");
  const QJsonObject object = document.object();
  const QJsonValue id = object.value(QStringLiteral("id"));
  if (!id.isString()) throw std::invalid_argument("the stored server has no text id");
  return ServerEntity(id.toString(), optionalText(object, QStringLiteral("country")),
                      optionalText(object, QStringLiteral("city")),
                      optionalText(object, QStringLiteral("url")));
}

ServerEntity SelectedServerNotifier::build() {
  const std::weak_ptr<SelectedServerNotifier> weak = weak_from_this();
  ref().listen(serverListProvider, [weak](const AsyncValue<QList<ServerEntity>>& next) {
    const auto self = weak.lock();
    const QList<ServerEntity>* servers = next.valueOrNull();
    if (self && self->mounted() && servers && !servers->isEmpty())
      self->syncWithServerList(*servers);
  });
  // Right after this build: the stored selection, then one comparison with the list.
  QTimer::singleShot(0, [weak] {
    if (const auto self = weak.lock(); self && self->mounted())
      fireAndForget(self->restoreThenSync());
  });
  return ServerEntity::automatic();
}

void SelectedServerNotifier::select(ServerEntity server) {
  setState(server);
  persist(server);
}

QCoro::Task<> SelectedServerNotifier::restoreThenSync() {
  const auto self = shared_from_this();
  co_await restore();
  if (!mounted()) co_return;
  const AsyncValue<QList<ServerEntity>> list = ref().read(serverListProvider);
  const QList<ServerEntity>* servers = list.valueOrNull();
  if (servers && !servers->isEmpty()) syncWithServerList(*servers);
}

void SelectedServerNotifier::persist(const ServerEntity& server) {
  try {
    const auto store = ref().read(secureStorageProvider);
    if (server.id() == ServerEntity::kAutoId) {
      store->deleteKey(kKey);
    } else {
      store->write(kKey, selectedServerJson(server));
    }
  } catch (...) {
    const AnyError error = AnyError::current();
    Logger::app().warning(QStringLiteral("Failed to persist selected server: ") + error.toString(),
                          error);
  }
}

QCoro::Task<> SelectedServerNotifier::restore() {
  const auto self = shared_from_this();
  try {
    const auto secure = ref().read(secureStorageProvider);
    const std::optional<QString> secured = secure->read(kKey);
    const auto preferences = co_await ref().container().future(sharedPreferencesProvider);
    if (!mounted()) co_return;
    std::optional<QString> text = secured;
    if (const std::optional<QString> legacy = preferences->getString(kKey)) {
      if (!text) text = legacy;
      secure->write(kKey, *text);
      const bool removed = co_await preferences->remove(kKey);
      if (!removed)
        throw std::runtime_error("the preference \"selected_server\" could not be removed");
      Logger::app().info(
          QStringLiteral("Selected server migrated to secure storage, pref removed"));
      if (!mounted()) co_return;
    }
    if (!text) co_return;
    const ServerEntity stored = selectedServerFromJson(*text);
    if (stored.id() == ServerEntity::kAutoId) co_return;
    if (state() != ServerEntity::automatic()) co_return;  // the user chose meanwhile
    setState(stored);
    Logger::app().info(QStringLiteral("Restored selected server: ") + stored.id());
  } catch (...) {
    const AnyError error = AnyError::current();
    Logger::app().warning(QStringLiteral("Failed to restore selected server: ") + error.toString(),
                          error);
  }
}

void SelectedServerNotifier::syncWithServerList(const QList<ServerEntity>& servers) {
  const ServerEntity current = state();
  if (current.id() == ServerEntity::kAutoId) return;
  const auto listed = std::find_if(servers.begin(), servers.end(), [&](const ServerEntity& server) {
    return server.id() == current.id();
  });
  if (listed == servers.end()) {
    Logger::app().info(
        QStringLiteral("Selected server ") + current.id() +
        QStringLiteral(" is no longer available, falling back to automatic selection"));
    select(ServerEntity::automatic());
  } else if (*listed != current) {
    select(*listed);
  }
}

}  // namespace velmorin
