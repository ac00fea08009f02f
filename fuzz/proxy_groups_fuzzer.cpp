// The outbound groups as the screens see them, read from arbitrary engine group messages: the
// shown names hold no section sign and end in no white space, hidden members are gone from the
// shown groups only, and every sort mode keeps each group's members.
#include "features/proxy/data/proxy_repository.h"
#include "features/proxy/model/proxies_sort.h"
#include "fuzz_check.h"
#include "singbox/model/singbox_format_error.h"

using namespace velmorin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QList<SingboxOutboundGroup> message;
  try {
    message = SingboxOutboundGroup::listFromJsonText(fuzz::inputText(data, size));
  } catch (const SingboxFormatError&) {
    return 0;
  }
  const QList<ProxyGroupEntity> all = toProxyGroups(message, false);
  const QList<ProxyGroupEntity> shown = toProxyGroups(message, true);
  fuzz::check(all.size() == message.size() && shown.size() == message.size(), "a group was lost");
  for (qsizetype g = 0; g < all.size(); ++g) {
    fuzz::check(all[g].items().size() == message[g].items().size(), "a member was lost",
                all[g].toString());
    qsizetype visible = 0;
    for (const ProxyItemEntity& item : all[g].items()) {
      const QString name = item.name();
      fuzz::check(!name.contains(u'§') && (name.isEmpty() || !name.back().isSpace()),
                  "a shown name keeps a marker or trailing space", item.tag());
      visible += item.isVisible() ? 1 : 0;
    }
    fuzz::check(shown[g].items().size() == visible, "hidden members were not dropped exactly",
                shown[g].toString());
    for (ProxiesSort sort : proxiesSortValues()) {
      const QList<ProxyGroupEntity> sorted = sortOutbounds({shown[g]}, sort);
      fuzz::check(sorted.size() == 1 && sorted[0].items().size() == shown[g].items().size(),
                  "sorting changed the members", toString(sort));
    }
  }
  return 0;
}
