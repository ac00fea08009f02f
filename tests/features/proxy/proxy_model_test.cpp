// The outbound records, the mapping of engine messages, the member orders and the tile's
// delay display.
#include "core/localization/translations.h"
#include "features/proxy/data/proxy_repository.h"
#include "features/proxy/model/proxies_sort.h"
#include "proxy_test_support.h"

#include <gtest/gtest.h>

namespace velmorin {
namespace {

using test::item;
using test::selector;

QStringList tagsOf(const QList<ProxyItemEntity>& items) {
  QStringList tags;
  for (const auto& i : items) tags << i.tag();
  return tags;
}

TEST(ProxiesModel, TheTagRuleCutsAtTheFirstSectionSignAndTrimsTheEnd) {
  const struct {
    QString tag, name;
  } cases[] = {
      {QStringLiteral("Fast  §x§y"), QStringLiteral("Fast")},
      {QStringLiteral("a b  "), QStringLiteral("a b")},
      {QStringLiteral("§lead"), QString()},
      {QStringLiteral("node§hide§"), QStringLiteral("node")},
      {QStringLiteral("  plain"), QStringLiteral("  plain")},
      {QStringLiteral("de 🇩🇪"), QStringLiteral("de 🇩🇪")},
  };
  for (const auto& c : cases) EXPECT_EQ(item(c.tag).name(), c.name) << c.tag.toStdString();

  EXPECT_FALSE(item(QStringLiteral("node§hide§")).isVisible());
  EXPECT_FALSE(item(QStringLiteral("a §hide§ b")).isVisible());
  EXPECT_TRUE(item(QStringLiteral("node§other§")).isVisible());
  EXPECT_EQ(ProxyItemEntity(QStringLiteral("g"), ProxyType::selector, 0, QStringLiteral("de §1§"))
                .selectedName(),
            QStringLiteral("de"));
  EXPECT_EQ(item(QStringLiteral("x")).selectedName(), std::nullopt);
}

TEST(ProxiesModel, AMessageBecomesGroupsWithSelectedTagsAndHiddenMembersDroppedOnlyOnRequest) {
  const QList<SingboxOutboundGroup> message{
      SingboxOutboundGroup(
          QStringLiteral("select"), ProxyType::selector, QStringLiteral("auto"),
          {SingboxOutboundGroupItem(QStringLiteral("auto"), ProxyType::urltest, 0),
           SingboxOutboundGroupItem(QStringLiteral("node§hide§"), ProxyType::vless, 12),
           SingboxOutboundGroupItem(QStringLiteral("de"), ProxyType::vless, 40)}),
      SingboxOutboundGroup(QStringLiteral("auto"), ProxyType::urltest, QStringLiteral("first"), {}),
      SingboxOutboundGroup(QStringLiteral("auto"), ProxyType::urltest, QStringLiteral("de"), {})};

  const QList<ProxyGroupEntity> shown = toProxyGroups(message, true);
  ASSERT_EQ(shown.size(), 3);
  EXPECT_EQ(tagsOf(shown[0].items()), (QStringList{"auto", "de"}));
  EXPECT_EQ(shown[0].items()[0].selectedTag(), QStringLiteral("de")) << "the later group wins";
  EXPECT_EQ(shown[0].items()[1].selectedTag(), std::nullopt);
  EXPECT_TRUE(shown[1].items().isEmpty());
  EXPECT_EQ(shown[0].selected(), "auto");

  const QList<ProxyGroupEntity> all = toProxyGroups(message, false);
  EXPECT_EQ(tagsOf(all[0].items()), (QStringList{"auto", "node§hide§", "de"}));
  EXPECT_EQ(all[0].items()[1].name(), "node");
  EXPECT_EQ(all[0].items()[1].urlTestDelay(), 12);
}

TEST(ProxiesModel, SortOrders) {
  const auto g = item(QStringLiteral("g"), 0, ProxyType::selector);
  const struct {
    ProxiesSort sort;
    QList<ProxyItemEntity> engine;
    QStringList shown;
  } cases[] = {
      {ProxiesSort::delay,
       {item("a", 0), item("b", 120), item("c", 0), item("d", 45), g},
       {"g", "d", "b", "a", "c"}},
      {ProxiesSort::delay,
       {item("slow", 65001), item("none", 0), item("fast", 3),
        item("auto", 900, ProxyType::urltest)},
       {"auto", "fast", "slow", "none"}},
      {ProxiesSort::name, {item("b"), item("B"), item("a"), item("ab")}, {"B", "a", "ab", "b"}},
      {ProxiesSort::name,
       {item("a"), item("z", 0, ProxyType::urltest), item("§x")},
       {"z", "a", "§x"}},
      {ProxiesSort::unsorted, {item("b", 9), g, item("a", 1)}, {"b", "g", "a"}},
  };
  for (const auto& c : cases) {
    const auto sorted = sortOutbounds({selector("select", "b", c.engine)}, c.sort);
    ASSERT_EQ(sorted.size(), 1);
    EXPECT_EQ(tagsOf(sorted[0].items()), c.shown) << toString(c.sort).toStdString();
    EXPECT_EQ(sorted[0].tag(), "select");
    EXPECT_EQ(sorted[0].selected(), "b");
  }
}

TEST(ProxiesModel, GridColumnsDelayTextsAndColours) {
  EXPECT_EQ(proxyGridColumns(535), 1);
  EXPECT_EQ(proxyGridColumns(536), 2);
  EXPECT_EQ(proxyGridColumns(0), 1);
  EXPECT_EQ(proxyGridColumns(1072), 4);

  EXPECT_EQ(proxyDelayText(0), "");
  EXPECT_EQ(proxyDelayText(65000), "65000");
  EXPECT_EQ(proxyDelayText(65001), "×");

  const struct {
    qint64 delay;
    QColor dark, light;
  } colours[] = {{799, QColor("#8BC34A"), QColor("#4CAF50")},
                 {800, QColor("#FF9800"), QColor("#FF6E40")},
                 {1499, QColor("#FF9800"), QColor("#FF6E40")},
                 {1500, QColor("#FF5252"), QColor("#F44336")},
                 {65001, QColor("#FF5252"), QColor("#F44336")}};
  for (const auto& c : colours) {
    EXPECT_EQ(proxyDelayColor(c.delay, true), c.dark) << c.delay;
    EXPECT_EQ(proxyDelayColor(c.delay, false), c.light) << c.delay;
  }
}

TEST(ProxiesModel, SortModesByNameAndTheirTexts) {
  const Translations t;
  EXPECT_EQ(proxiesSortFromName("name"), ProxiesSort::name);
  EXPECT_EQ(proxiesSortFromName("Delay"), std::nullopt);
  EXPECT_EQ(toString(ProxiesSort::unsorted), "ProxiesSort.unsorted");
  EXPECT_EQ(present(ProxiesSort::unsorted, t), "Default");
  EXPECT_EQ(present(ProxiesSort::name, t), "Alphabetically");
  EXPECT_EQ(present(ProxiesSort::delay, t), "By Delay");
}

TEST(ProxiesModel, FailuresCompareByFieldsAndPresentOnlyATitle) {
  const Translations t;
  EXPECT_EQ(ProxyFailure::unexpected(QStringLiteral("boom")),
            ProxyFailure::unexpected(QStringLiteral("boom")));
  EXPECT_NE(ProxyFailure::unexpected(QStringLiteral("boom")),
            ProxyFailure::unexpected(QStringLiteral("bang")));
  EXPECT_EQ(ProxyFailure::serviceNotRunning(), ProxyFailure::serviceNotRunning());
  EXPECT_NE(ProxyFailure::serviceNotRunning(), ProxyFailure::unknownIp());

  EXPECT_EQ(ProxyFailure::serviceNotRunning().present(t),
            (FailurePair{"Service is Not Running", std::nullopt}));
  EXPECT_EQ(ProxyFailure::unknownIp().present(t), (FailurePair{"Unknown", std::nullopt}));
  EXPECT_EQ(ProxyFailure::unexpected(QStringLiteral("boom")).present(t),
            (FailurePair{"Unexpected Error", std::nullopt}));
  EXPECT_EQ(ProxyFailure::serviceNotRunning().toString(), "ProxyFailure.serviceNotRunning()");
  EXPECT_EQ(ProxyFailure::unexpected(QStringLiteral("boom")).toString(),
            "ProxyFailure.unexpected(error: boom, stackTrace: null)");
  EXPECT_EQ(item("de", 5).toString(),
            "ProxyItemEntity(tag: de, type: ProxyType.vless, urlTestDelay: 5, selectedTag: null)");
}

}  // namespace
}  // namespace velmorin
