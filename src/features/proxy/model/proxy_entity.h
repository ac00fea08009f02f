#pragma once

#include "singbox/model/proxy_type.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace velmorin {

/// `tag` without everything from its first "§" on and without trailing white space: the name
/// under which an outbound is shown.
QString sanitizedTag(const QString& tag);
/// A cleaned tag as a person reads it ("102__Germany__Frankfurt": "102 Germany Frankfurt"): every
/// "_" a blank, runs of white space one blank, both ends trimmed.
QString readableOutboundName(const QString& name);

/// One member outbound of a group as the screens see it.
class ProxyItemEntity {
 public:
  ProxyItemEntity(QString tag, ProxyType type, qint64 urlTestDelay,
                  std::optional<QString> selectedTag = std::nullopt)
      : tag_(std::move(tag)),
        type_(type),
        urlTestDelay_(urlTestDelay),
        selectedTag_(std::move(selectedTag)) {}

  const QString& tag() const { return tag_; }
  ProxyType type() const { return type_; }
  /// The delay of the member's last URL test in milliseconds; 0 when none is known.
  qint64 urlTestDelay() const { return urlTestDelay_; }
  /// Set only when the member is itself a group of the same message: the tag that group uses.
  const std::optional<QString>& selectedTag() const { return selectedTag_; }

  QString name() const { return sanitizedTag(tag_); }
  std::optional<QString> selectedName() const;
  /// False for members whose tag carries the "§hide§" marker.
  bool isVisible() const;

  /// "ProxyItemEntity(tag: <tag>, type: <type>, urlTestDelay: <delay>, selectedTag: <tag>)".
  QString toString() const;
  friend bool operator==(const ProxyItemEntity&, const ProxyItemEntity&) = default;

 private:
  QString tag_;
  ProxyType type_;
  qint64 urlTestDelay_;
  std::optional<QString> selectedTag_;
};

/// One outbound group: its kind, the member it uses and its members in the engine's order.
class ProxyGroupEntity {
 public:
  ProxyGroupEntity(QString tag, ProxyType type, QString selected, QList<ProxyItemEntity> items)
      : tag_(std::move(tag)),
        type_(type),
        selected_(std::move(selected)),
        items_(std::move(items)) {}

  const QString& tag() const { return tag_; }
  ProxyType type() const { return type_; }
  const QString& selected() const { return selected_; }
  const QList<ProxyItemEntity>& items() const { return items_; }

  ProxyGroupEntity withSelected(QString selected) const;
  ProxyGroupEntity withItems(QList<ProxyItemEntity> items) const;

  /// "ProxyGroupEntity(tag: <tag>, type: <type>, selected: <selected>, items: [...])".
  QString toString() const;
  friend bool operator==(const ProxyGroupEntity&, const ProxyGroupEntity&) = default;

 private:
  QString tag_;
  ProxyType type_;
  QString selected_;
  QList<ProxyItemEntity> items_;
};

size_t qHash(const ProxyItemEntity& item, size_t seed = 0);
size_t qHash(const ProxyGroupEntity& group, size_t seed = 0);

}  // namespace velmorin
