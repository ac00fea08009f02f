#pragma once

#include "core/logger/layer_loggers.h"
#include "core/preferences/preference_store.h"

#include <QCoroTask>

#include <memory>
#include <stdexcept>
#include <vector>

namespace velmorin {

/// A store change the migration needed was not accepted.
class PreferencesMigrationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// One step of the preference migration, from version i to i + 1.
class PreferencesMigrationStep : public InfraLogger {
 public:
  explicit PreferencesMigrationStep(std::shared_ptr<PreferenceStore> store)
      : store_(std::move(store)) {}
  virtual QCoro::Task<> migrate() = 0;

 protected:
  // Store changes that fail with PreferencesMigrationError when the store refuses them.
  QCoro::Task<> setString(const QString& key, QString value);
  QCoro::Task<> setInt(const QString& key, qint64 value);
  QCoro::Task<> remove(const QString& key);

  std::shared_ptr<PreferenceStore> store_;
};

/// From version 0 to 1: engine-option keys renamed, old option values rewritten in their
/// current forms, unused keys removed. Running it again on a migrated store changes nothing.
class PreferencesVersion1Migration : public PreferencesMigrationStep {
 public:
  using PreferencesMigrationStep::PreferencesMigrationStep;
  QCoro::Task<> migrate() override;

  /// Old IPv6 mode names to current ones; anything unknown becomes "ipv4_only".
  static QString ipv6Mapper(const QString& stored);
  /// Old domain strategy names to current ones; anything unknown becomes "" (automatic).
  static QString domainStrategyMapper(const QString& stored);
  /// Old service mode names to current ones; anything unknown becomes "system-proxy".
  static QString serviceModeMapper(const QString& stored);
};

/// Brings a loaded store to the latest version ("preferences_version"), one step at a time,
/// storing the version after each step. Fails, leaving the stored version as it was for the
/// failed step, when a step fails or a key holds a value of another kind than expected.
class PreferencesMigration : public InfraLogger {
 public:
  explicit PreferencesMigration(std::shared_ptr<PreferenceStore> store);

  static QString versionKey();
  /// The latest version: the number of steps.
  int latestVersion() const { return int(steps_.size()); }

  QCoro::Task<> migrate();

 private:
  std::shared_ptr<PreferenceStore> store_;
  std::vector<std::unique_ptr<PreferencesMigrationStep>> steps_;
};

}  // namespace velmorin
