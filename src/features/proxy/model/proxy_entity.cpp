#include "features/proxy/model/proxy_entity.h"

#include <QStringList>

namespace velmorin {

QString sanitizedTag(const QString& tag) {
  QString name = tag.left(tag.indexOf(u'§'));  // left(-1) keeps the whole tag
  qsizetype end = name.size();
  while (end > 0 && name.at(end - 1).isSpace()) --end;
  name.truncate(end);
  return name;
}

QString readableOutboundName(const QString& name) {
  QString shown = name;
  shown.replace(QLatin1Char('_'), QLatin1Char(' '));
  return shown.simplified();
}

std::optional<QString> ProxyItemEntity::selectedName() const {
  if (!selectedTag_) return std::nullopt;
  return sanitizedTag(*selectedTag_);
}

bool ProxyItemEntity::isVisible() const { return !tag_.contains(QStringLiteral("§hide§")); }

QString ProxyItemEntity::toString() const {
  return QStringLiteral("ProxyItemEntity(tag: %1, type: %2, urlTestDelay: %3, selectedTag: %4)")
      .arg(tag_, velmorin::toString(type_), QString::number(urlTestDelay_),
           selectedTag_ ? *selectedTag_ : QStringLiteral("null"));
}

ProxyGroupEntity ProxyGroupEntity::withSelected(QString selected) const {
  return ProxyGroupEntity(tag_, type_, std::move(selected), items_);
}

ProxyGroupEntity ProxyGroupEntity::withItems(QList<ProxyItemEntity> items) const {
  return ProxyGroupEntity(tag_, type_, selected_, std::move(items));
}

QString ProxyGroupEntity::toString() const {
  QStringList items;
  for (const auto& item : items_) items.append(item.toString());
  return QStringLiteral("ProxyGroupEntity(tag: %1, type: %2, selected: %3, items: [%4])")
      .arg(tag_, velmorin::toString(type_), selected_, items.join(QStringLiteral(", ")));
}

size_t qHash(const ProxyItemEntity& item, size_t seed) {
  return qHashMulti(seed, item.tag(), int(item.type()), item.urlTestDelay(),
                    item.selectedTag().value_or(QString()), item.selectedTag().has_value());
}

size_t qHash(const ProxyGroupEntity& group, size_t seed) {
  return qHashMulti(seed, group.tag(), int(group.type()), group.selected(),
                    qHashRange(group.items().begin(), group.items().end()));
}

}  // namespace velmorin
