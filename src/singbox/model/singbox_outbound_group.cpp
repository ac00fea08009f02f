#include "singbox/model/singbox_outbound_group.h"

#include "singbox/model/singbox_json.h"

#include <QStringList>

namespace velmorin {

using namespace singbox_json;

namespace {

/// "type": a text or null (or absent) through proxyTypeFromJson; any other kind is an error.
ProxyType readType(const Json& object) {
  if (!object.is_object()) throw SingboxFormatError("expected a JSON object");
  const auto it = object.find("type");
  if (it == object.end() || it->is_null()) return proxyTypeFromJson(std::nullopt);
  if (!it->is_string()) throw SingboxFormatError("\"type\" is not a text");
  return proxyTypeFromJson(QString::fromStdString(it->get<std::string>()));
}

std::string name(ProxyType type) { return proxyTypeName(type).toStdString(); }

}  // namespace

SingboxOutboundGroupItem SingboxOutboundGroupItem::fromJson(const Json& json) {
  std::optional<QString> reason;
  if (const auto it = json.find("reason"); it != json.end() && !it->is_null())
    reason = text(json, "reason");
  return SingboxOutboundGroupItem(text(json, "tag"), readType(json),
                                  integer(json, "url-test-delay"), std::move(reason));
}

Json SingboxOutboundGroupItem::toJson() const {
  Json json{{"tag", tag_.toStdString()}, {"type", name(type_)}, {"url-test-delay", urlTestDelay_}};
  if (reason_) json["reason"] = reason_->toStdString();
  return json;
}

QString SingboxOutboundGroupItem::toString() const {
  return QStringLiteral("SingboxOutboundGroupItem(tag: %1, type: %2, urlTestDelay: %3)")
      .arg(tag_, velmorin::toString(type_), QString::number(urlTestDelay_));
}

SingboxOutboundGroup SingboxOutboundGroup::fromJson(const Json& json) {
  const QString tag = text(json, "tag");
  const ProxyType type = readType(json);
  const QString selected = text(json, "selected");
  QList<SingboxOutboundGroupItem> items;
  if (const auto it = json.find("items"); it != json.end() && !it->is_null()) {
    if (!it->is_array()) throw SingboxFormatError("\"items\" is not a list");
    for (const auto& item : *it) {
      if (!item.is_object()) throw SingboxFormatError("an item is not an object");
      items.append(SingboxOutboundGroupItem::fromJson(item));
    }
  }
  return SingboxOutboundGroup(tag, type, selected, std::move(items));
}

QList<SingboxOutboundGroup> SingboxOutboundGroup::listFromJsonText(const QString& text) {
  const Json json = parse(text);
  if (!json.is_array()) throw SingboxFormatError("a group message is not a list");
  QList<SingboxOutboundGroup> groups;
  for (const auto& group : json) {
    if (!group.is_object()) throw SingboxFormatError("a group is not an object");
    groups.append(fromJson(group));
  }
  return groups;
}

Json SingboxOutboundGroup::toJson() const {
  Json items = Json::array();
  for (const auto& item : items_) items.push_back(item.toJson());
  return Json{{"tag", tag_.toStdString()},
              {"type", name(type_)},
              {"selected", selected_.toStdString()},
              {"items", std::move(items)}};
}

QString SingboxOutboundGroup::toString() const {
  QStringList items;
  for (const auto& item : items_) items.append(item.toString());
  return QStringLiteral("SingboxOutboundGroup(tag: %1, type: %2, selected: %3, items: [%4])")
      .arg(tag_, velmorin::toString(type_), selected_, items.join(QStringLiteral(", ")));
}

size_t qHash(const SingboxOutboundGroupItem& item, size_t seed) {
  return qHashMulti(seed, item.tag(), static_cast<int>(item.type()), item.urlTestDelay());
}

size_t qHash(const SingboxOutboundGroup& group, size_t seed) {
  size_t h = qHashMulti(seed, group.tag(), static_cast<int>(group.type()), group.selected());
  for (const auto& item : group.items()) h = qHash(item, h);
  return h;
}

}  // namespace velmorin
