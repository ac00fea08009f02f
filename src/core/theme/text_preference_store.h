#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <optional>

namespace velmorin {

/// What the theme needs of the preference store: one text read and written by key.
class TextPreferenceStore {
 public:
  virtual ~TextPreferenceStore() = default;
  virtual std::optional<QString> getString(const QString& key) const = 0;
  /// Stores `value` under `key`; completes when the store has it, throws when it failed.
  virtual QCoro::Task<> setString(const QString& key, const QString& value) = 0;
};

/// A store kept in memory, for tests and the component gallery.
class MemoryTextPreferenceStore final : public TextPreferenceStore {
 public:
  std::optional<QString> getString(const QString& key) const override {
    const auto it = values_.constFind(key);
    return it == values_.cend() ? std::nullopt : std::optional<QString>(*it);
  }
  QCoro::Task<> setString(const QString& key, const QString& value) override {
    values_.insert(key, value);
    co_return;
  }

 private:
  QHash<QString, QString> values_;
};

}  // namespace velmorin
