#pragma once

#include "core/logger/layer_loggers.h"
#include "features/rule_sets/data/asset_bundle.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>
#include <optional>

namespace velmorin {

/// Copies the rule-set files (".srs") packaged under "assets/core/rule_sets/" into the
/// "rule-sets" folder of the working directory, and points the remote rule sets of a full engine
/// configuration at those local copies.
///
///   BundledRuleSetsService service(workingDir.filePath("rule-sets"));
///   co_await service.extract();
///   if (auto patched = service.patchConfig(fullConfig)) write(*patched);
class BundledRuleSetsService : public InfraLogger {
 public:
  explicit BundledRuleSetsService(
      QString ruleSetsDir, std::shared_ptr<const AssetBundle> assets = AssetBundle::resources());

  /// Copies every packaged rule set whose local copy is missing or differs in length, and records
  /// the names. Listing and per-file failures are logged and skipped; a rule-sets folder that
  /// cannot be made throws std::runtime_error. The file work runs on a background worker.
  QCoro::Task<> extract();

  bool isEmpty() const { return files_.isEmpty(); }
  /// Name to local file path, in the order of the packaged listing.
  const QList<QPair<QString, QString>>& files() const { return files_; }
  const QString& ruleSetsDir() const { return dir_; }

  /// The full configuration `fullConfig` with every remote rule set whose URL names a recorded
  /// file replaced by a local one, as compact JSON; nothing when no entry was replaced or the
  /// text has no "route"."rule_set" list. Throws nlohmann::json::parse_error when the text is not
  /// JSON.
  std::optional<QString> patchConfig(const QString& fullConfig) const;

 private:
  std::optional<QString> localPath(const QString& name) const;

  QString dir_;
  std::shared_ptr<const AssetBundle> assets_;
  QList<QPair<QString, QString>> files_;
};

}  // namespace velmorin
