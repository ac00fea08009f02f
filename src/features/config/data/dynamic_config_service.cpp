#include "features/config/data/dynamic_config_service.h"

#include "build_settings.h"
#include "features/config/data/json_text.h"
#include "features/config/data/link_text.h"
#include "features/config/data/share_link_reader.h"
#include "features/server/model/server_display_name.h"
#include "singbox/model/log_level.h"

#include "core/logger/logger.h"

#include <QRandomGenerator>
#include <QSet>

#include <nlohmann/json.hpp>

namespace velmorin {

namespace {

using Json = nlohmann::ordered_json;

constexpr qsizetype kPoolSize = 20;
constexpr qsizetype kPremiumDrawSize = 3;
const QString kAutoGroupTag = QStringLiteral("auto");

struct TaggedOutbound {
  QString tag;
  std::string json;
};

// A link's scheme for the log when it is a plain short word, else "?" (the rest of a link carries
// credentials and never reaches the log).
QString schemeOf(const QString& link) {
  const QString scheme = link.section(QStringLiteral("://"), 0, 0);
  const bool plain = scheme.size() <= 16 && !scheme.isEmpty() &&
                     std::all_of(scheme.begin(), scheme.end(),
                                 [](QChar c) { return c.isLetterOrNumber() && c.unicode() < 128; });
  return plain && scheme != link ? scheme : QStringLiteral("?");
}

// The outbound of one server's link, or nothing. A link that cannot be read is left out with a
// warning (naming the server and the link's scheme, never the link, which carries credentials).
std::optional<TaggedOutbound> outboundFor(const ServerEntity& server, const QString& automaticText,
                                          const DynamicConfigService::WarningSink& warn) {
  const QString displayName = serverDisplayName(server, automaticText);
  const QString tag = outboundTag(displayName);
  try {
    if (auto json = parseUrlToOutbound(server.url(), tag)) {
      for (const QString& field : leftOutLinkFields(server.url()))
        warn(QStringLiteral("Server \"%1\": its link's field %2 is left out (not supported)")
                 .arg(displayName, field));
      return TaggedOutbound{tag, *std::move(json)};
    }
    warn(QStringLiteral("Server \"%1\" left out: its share link (%2://) cannot be read")
             .arg(displayName, schemeOf(server.url())));
  } catch (const LinkTooLargeError& error) {
    warn(QStringLiteral("Server \"%1\" left out: its share link is too large (%2)")
             .arg(displayName, QString::fromUtf8(error.what())));
  } catch (const LinkDecodeError& error) {
    warn(QStringLiteral(
             "Server \"%1\" left out: its share link holds text that cannot be decoded (%2)")
             .arg(displayName, QString::fromUtf8(error.what())));
  }
  return std::nullopt;
}

// Servers whose display names differ only in characters outside A-Z, a-z and 0-9 (or the same
// server listed twice) give one tag, and an engine refuses two outbounds with one tag: the second
// and later ones get "_2", "_3", ... (a suffix that is itself taken moves on to the next number).
void makeTagsUnique(QList<TaggedOutbound>& members) {
  QSet<QString> taken;
  for (const TaggedOutbound& member : members) taken.insert(member.tag);
  QSet<QString> seen;
  for (TaggedOutbound& member : members) {
    if (!seen.contains(member.tag)) {
      seen.insert(member.tag);
      continue;
    }
    QString tag;
    for (int n = 2;; ++n) {
      tag = member.tag + QStringLiteral("_") + QString::number(n);
      if (!taken.contains(tag)) break;
    }
    Json outbound = Json::parse(member.json);
    outbound["tag"] = tag.toStdString();
    member.json = outbound.dump();
    member.tag = tag;
    taken.insert(tag);
    seen.insert(tag);
  }
}

std::string blockOnly() {
  JsonText config;
  config.beginObject().key("outbounds").beginArray();
  config.beginObject().member("type", "block").member("tag", "block").endObject();
  return config.endArray().endObject().take();
}

// The outbounds' text goes into the configuration as it is.
std::string normalConfig(const QList<TaggedOutbound>& members, const QString& finalTag,
                         bool withUrlTestGroup) {
  JsonText config;
  config.beginObject();
  config.key("log").beginObject().member("level", logLevelName(LogLevel::warn)).endObject();
  config.key("outbounds").beginArray();
  if (withUrlTestGroup) {
    config.beginObject().member("type", "urltest").member("tag", kAutoGroupTag);
    config.key("outbounds").beginArray();
    for (const TaggedOutbound& member : members) config.text(member.tag);
    config.endArray();
    config.member("url", settings::kConnectionTestUrl).member("interval", "5m");
    config.member("tolerance", qint64(50)).member("idle_timeout", "30m");
    config.member("interrupt_exist_connections", false).endObject();
  }
  for (const TaggedOutbound& member : members) config.raw(member.json);
  config.endArray();
  config.key("route").beginObject().member("final", finalTag).endObject();
  return config.endObject().take();
}

}  // namespace

bool DynamicConfigService::isBlockOnly(const QString& config) {
  return config == QString::fromStdString(blockOnly());
}

DynamicConfigService::DynamicConfigService(RandomSource random, WarningSink warn)
    : random_(std::move(random)), warn_(std::move(warn)) {
  if (!random_) random_ = [] { return QRandomGenerator::global()->generate64(); };
  if (!warn_)
    warn_ = [](const QString& message) { Logger::of<DynamicConfigService>().warning(message); };
}

QString DynamicConfigService::generateConfig(const QList<ServerEntity>& servers,
                                             const ServerEntity& selected,
                                             const QString& automaticText) const {
  if (servers.isEmpty()) return QString::fromStdString(blockOnly());

  if (selected.id() == ServerEntity::kAutoId) {
    QList<ServerEntity> pool;
    for (const ServerEntity& server : servers) {
      if (pool.size() == kPoolSize) break;
      if (server.isPremium()) pool.append(server);
    }
    const qsizetype drawSize = pool.isEmpty() ? kPoolSize : kPremiumDrawSize;
    if (pool.isEmpty()) pool = servers.first(std::min(kPoolSize, servers.size()));

    // Fisher-Yates shuffle; the modulo bias of a 64-bit draw over at most twenty is negligible.
    for (qsizetype i = pool.size() - 1; i > 0; --i) {
      pool.swapItemsAt(i, qsizetype(random_() % quint64(i + 1)));
    }

    QList<TaggedOutbound> members;
    for (const ServerEntity& server : pool.first(std::min(drawSize, pool.size()))) {
      if (auto outbound = outboundFor(server, automaticText, warn_))
        members.append(*std::move(outbound));
    }
    makeTagsUnique(members);
    if (members.isEmpty()) return QString::fromStdString(blockOnly());

    return QString::fromStdString(normalConfig(members, kAutoGroupTag, true));
  }

  // Compared inline: the list may hold ten thousand servers, and most ids differ in length.
  const QString& id = selected.id();
  const auto listed =
      std::find_if(servers.begin(), servers.end(), [&id](const ServerEntity& server) {
        const QString& other = server.id();
        return other.size() == id.size() &&
               (other.constData() == id.constData() ||
                std::char_traits<char16_t>::compare(
                    reinterpret_cast<const char16_t*>(other.constData()),
                    reinterpret_cast<const char16_t*>(id.constData()), size_t(id.size())) == 0);
      });
  auto outbound = outboundFor(listed != servers.end() ? *listed : selected, automaticText, warn_);
  if (!outbound) return QString::fromStdString(blockOnly());
  const QString finalTag = outbound->tag;
  return QString::fromStdString(normalConfig({*std::move(outbound)}, finalTag, false));
}

}  // namespace velmorin
