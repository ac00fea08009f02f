#pragma once

#include "singbox/model/proxy_type.h"

#include <nlohmann/json_fwd.hpp>

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace velmorin {

/// One member of an outbound group.
class SingboxOutboundGroupItem {
 public:
  SingboxOutboundGroupItem(QString tag, ProxyType type, qint64 urlTestDelay,
                           std::optional<QString> reason = std::nullopt)
      : tag_(std::move(tag)),
        type_(type),
        urlTestDelay_(urlTestDelay),
        reason_(std::move(reason)) {}

  /// "tag" a text, "type" through proxyTypeFromJson, "url-test-delay" an integer, "reason" a
  /// text, null or absent; throws SingboxFormatError.
  static SingboxOutboundGroupItem fromJson(const nlohmann::ordered_json& json);
  nlohmann::ordered_json toJson() const;

  const QString& tag() const { return tag_; }
  ProxyType type() const { return type_; }
  /// The latest URL-test delay as the engine reports it; 0 when not tested.
  qint64 urlTestDelay() const { return urlTestDelay_; }
  /// Why the engine cannot use this member (left out, or its last test failed), in plain words.
  const std::optional<QString>& reason() const { return reason_; }

  /// "SingboxOutboundGroupItem(tag: a, type: ProxyType.vless, urlTestDelay: 12)".
  QString toString() const;
  friend bool operator==(const SingboxOutboundGroupItem&,
                         const SingboxOutboundGroupItem&) = default;

 private:
  QString tag_;
  ProxyType type_;
  qint64 urlTestDelay_;
  std::optional<QString> reason_;
};

/// One outbound group of the running configuration.
class SingboxOutboundGroup {
 public:
  SingboxOutboundGroup(QString tag, ProxyType type, QString selected,
                       QList<SingboxOutboundGroupItem> items)
      : tag_(std::move(tag)),
        type_(type),
        selected_(std::move(selected)),
        items_(std::move(items)) {}

  /// "tag" and "selected" texts, "type" a text or null, "items" absent, null or a list of
  /// objects; throws SingboxFormatError.
  static SingboxOutboundGroup fromJson(const nlohmann::ordered_json& json);
  /// A group message: a JSON array of group objects, in the engine's order.
  static QList<SingboxOutboundGroup> listFromJsonText(const QString& text);
  nlohmann::ordered_json toJson() const;

  const QString& tag() const { return tag_; }
  ProxyType type() const { return type_; }
  const QString& selected() const { return selected_; }
  const QList<SingboxOutboundGroupItem>& items() const { return items_; }

  /// "SingboxOutboundGroup(tag: t, type: ProxyType.selector, selected: s, items: [...])".
  QString toString() const;
  friend bool operator==(const SingboxOutboundGroup&, const SingboxOutboundGroup&) = default;

 private:
  QString tag_;
  ProxyType type_;
  QString selected_;
  QList<SingboxOutboundGroupItem> items_;
};

size_t qHash(const SingboxOutboundGroupItem& item, size_t seed = 0);
size_t qHash(const SingboxOutboundGroup& group, size_t seed = 0);

}  // namespace velmorin
