#include "features/rule_sets/data/bundled_rule_sets_service.h"

#include "core/async/worker_pool.h"
#include "core/directories/private_files.h"

#include <nlohmann/json.hpp>

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <stdexcept>

namespace velmorin {

// Named, not anonymous: what coroutine frames and classes with linkage hold must have
// linkage too, or GCC warns (-Wsubobject-linkage).
namespace bundled_rule_sets_parts {

// What the extraction did, handed back from the worker to be logged on the UI thread.
struct Extraction {
  std::optional<QString> listingError;
  bool noAssets = false;
  std::optional<QString> folderError;
  QList<QPair<QString, QString>> files;
  QStringList warnings;
};

}  // namespace bundled_rule_sets_parts

namespace {

using namespace bundled_rule_sets_parts;

using Json = nlohmann::ordered_json;

const QString kAssetPrefix = QStringLiteral("assets/core/rule_sets/");
const QString kSuffix = QStringLiteral(".srs");

void writeSynced(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw std::runtime_error(file.errorString().toStdString());
  if (file.write(bytes) != bytes.size() || !flushFileToDisk(file))
    throw std::runtime_error(file.errorString().toStdString());
}

Extraction extractAll(const QString& dir, const AssetBundle& assets) {
  Extraction out;
  QStringList selected;
  try {
    for (const QString& name : assets.list())
      if (name.startsWith(kAssetPrefix) && name.endsWith(kSuffix)) selected << name;
  } catch (const std::exception& e) {
    out.listingError = QString::fromUtf8(e.what());
    return out;
  }
  if (selected.isEmpty()) {
    out.noAssets = true;
    return out;
  }
  if (!QDir().mkpath(dir)) {
    out.folderError = dir;
    return out;
  }
  for (const QString& asset : selected) {
    const QString name = asset.section(QLatin1Char('/'), -1);
    try {
      const QByteArray bytes = assets.load(asset);
      const QString target = QDir(dir).filePath(name);
      const QFileInfo existing(target);
      if (!existing.isFile() || existing.size() != bytes.size()) writeSynced(target, bytes);
      const auto same = [&](const auto& entry) { return entry.first == name; };
      out.files.erase(std::remove_if(out.files.begin(), out.files.end(), same), out.files.end());
      out.files.append({name, target});
    } catch (const std::exception& e) {
      out.warnings << QStringLiteral("failed to extract rule-set ") + name + QStringLiteral(": ") +
                          QString::fromUtf8(e.what());
    }
  }
  return out;
}

// Not a coroutine: the job and its captures are built outside any coroutine frame.
QCoro::Task<Extraction> extractOnWorker(WorkerPool& pool, QString dir,
                                        std::shared_ptr<const AssetBundle> assets) {
  return pool.run(
      [dir = std::move(dir), assets = std::move(assets)] { return extractAll(dir, *assets); });
}

}  // namespace

BundledRuleSetsService::BundledRuleSetsService(QString ruleSetsDir,
                                               std::shared_ptr<const AssetBundle> assets)
    : dir_(std::move(ruleSetsDir)), assets_(std::move(assets)) {}

QCoro::Task<> BundledRuleSetsService::extract() {
  WorkerPool pool(1);
  const Extraction result = co_await extractOnWorker(pool, dir_, assets_);
  if (result.listingError) {
    logger().warning(QStringLiteral("failed to read asset manifest: ") + *result.listingError);
    co_return;
  }
  if (result.noAssets) {
    logger().debug(QStringLiteral("no bundled rule-sets in assets"));
    co_return;
  }
  if (result.folderError)
    throw std::runtime_error(
        ("cannot create the rule-sets folder " + *result.folderError).toStdString());
  for (const QString& warning : result.warnings) logger().warning(warning);
  files_ = result.files;
  QStringList names;
  for (const auto& [name, path] : files_) names << name;
  logger().info(QStringLiteral("bundled rule-sets ready (%1): %2")
                    .arg(files_.size())
                    .arg(names.join(QStringLiteral(", "))));
}

std::optional<QString> BundledRuleSetsService::localPath(const QString& name) const {
  for (const auto& [recorded, path] : files_)
    if (recorded == name) return path;
  return std::nullopt;
}

std::optional<QString> BundledRuleSetsService::patchConfig(const QString& fullConfig) const {
  if (files_.isEmpty()) return std::nullopt;
  Json config = Json::parse(fullConfig.toStdString());
  if (!config.is_object()) return std::nullopt;
  const auto route = config.find("route");
  if (route == config.end() || !route->is_object()) return std::nullopt;
  const auto ruleSets = route->find("rule_set");
  if (ruleSets == route->end() || !ruleSets->is_array()) return std::nullopt;

  int replaced = 0;
  for (Json& entry : *ruleSets) {
    if (!entry.is_object() || entry.value("type", Json()) != "remote") continue;
    const Json url = entry.value("url", Json());
    if (!url.is_string() || url.get_ref<const std::string&>().empty()) continue;
    const QUrl parsed(QString::fromStdString(url.get<std::string>()), QUrl::StrictMode);
    if (!parsed.isValid()) continue;
    const auto path = localPath(parsed.path().section(QLatin1Char('/'), -1));
    if (!path) continue;
    const Json format = entry.value("format", Json());
    entry = Json{{"type", "local"},
                 {"tag", entry.value("tag", Json())},
                 {"format", format.is_null() ? Json("binary") : format},
                 {"path", path->toStdString()}};
    ++replaced;
  }
  if (replaced == 0) return std::nullopt;
  logger().info(QStringLiteral("replaced %1 remote rule-set(s) with bundled files").arg(replaced));
  return QString::fromStdString(config.dump());
}

}  // namespace velmorin
