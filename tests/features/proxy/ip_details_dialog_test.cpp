/*
 * Checks the IP details dialog and the flag lookup it uses. A notifier with a scripted answer
 * replaces the real lookup, a small QML page written to a temporary folder opens the dialog, and
 * the tests read and click its items by object name. The answer must be set before the provider is
 * rebuilt and the page is loaded, which is the order open() keeps. A good value has to show its
 * filled fields as rows, while a failure has to show its texts and ask for one refresh without a
 * click.
 */
#include "features/proxy/presentation/ip_details_view_model.h"

#include "core/localization/current_translations.h"
#include "core/localization/locale_preferences.h"
#include "core/localization/translations.h"
#include "features/proxy/model/country_flag.h"
#include "features/proxy/model/proxy_failure.h"
#include "features/proxy/notifier/ip_info_notifier.h"
#include "ip_info_test_support.h"
#include "support/qml_page.h"
#include "support/wait.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace velmorin::ip_info_test {
namespace {

/// A holder whose value the test sets; counts the refreshes asked of it.
class FixedIpInfoNotifier final : public IpInfoNotifier {
 public:
  explicit FixedIpInfoNotifier(std::shared_ptr<std::function<IpInfo()>> answer, int* refreshes)
      : answer_(std::move(answer)), refreshes_(refreshes) {}
  // The function is called at each build, so a new answer shows only after the provider is
  // invalidated. An exception it throws becomes the failure of the provider.
  QCoro::Task<IpInfo> build() override { co_return (*answer_)(); }
  // Only counts and leaves the state alone, so the dialog goes on showing the same value or error
  // after a refresh.
  QCoro::Task<> refresh(bool) override {
    ++*refreshes_;
    co_return;
  }

 private:
  std::shared_ptr<std::function<IpInfo()>> answer_;
  int* refreshes_;
};

TEST(IpInfoFlags, FlagPathsComeFromTwoLetterCodesOnly) {
  struct Case {
    const char* code;
    const char* asset;
  };
  // Case is ignored, and "ir" has a file name of its own. "zz" has the right form but no flag. The
  // inputs ".." and "d/" have two characters but must not reach the path, and the last one is an
  // accented letter followed by "e": two characters, but not both ASCII letters.
  for (const Case& c :
       {Case{"de", "de.svg"}, Case{"DE", "de.svg"}, Case{"IR", "ir-shir.svg"},
        Case{"ir", "ir-shir.svg"}, Case{"iR", "ir-shir.svg"}, Case{"zz", "unknown.svg"},
        Case{"", "unknown.svg"}, Case{"deu", "unknown.svg"}, Case{"..", "unknown.svg"},
        Case{"d/", "unknown.svg"}, Case{"\xc3\xa9\x65", "unknown.svg"}}) {
    const QString path = countryFlagAsset(QString::fromUtf8(c.code));
    EXPECT_EQ(path, QStringLiteral("assets/images/round_flags/") + c.asset) << c.code;
    // The path must also exist among the compiled-in resources, so a code never leads to a missing
    // picture.
    EXPECT_TRUE(QFile::exists(":/Velmorin/" + path)) << c.code;
  }
}

class IpInfoDialog : public IpInfoFixture {
 protected:
  void SetUp() override {
    PrefsFixture::SetUp();
    const QString folder = dir.path();
    // Copied into locals so that the overrides capture the shared answer and the counter's address
    // instead of the fixture itself.
    auto answer = answer_;
    int* refreshes = &refreshes_;
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        sharedPreferencesProvider.overrideWith(
            [folder](Ref) { return loadSharedPreferences(folder); }),
        ipInfoNotifierProvider.overrideWith([answer, refreshes] {
          return std::make_shared<FixedIpInfoNotifier>(answer, refreshes);
        }),
    });
    run(container->future(sharedPreferencesProvider));
    CurrentTranslations::instance().setRoot(Translations::build());
    ASSERT_TRUE(harness.isValid());
    QFile file(harness.filePath("Harness.qml"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The dialog is created with the page's root item as its parent and opened as soon as that
    // item is complete, so loading the page is enough to show it.
    file.write(
        "import QtQuick\nimport Velmorin\nItem {\n"
        "  Component.onCompleted: dialogComponent.createObject(this).open()\n"
        "  Component { id: dialogComponent; IpDetailsDialog {} }\n}\n");
  }

  /// Opens the dialog on the holder's current value.
  std::unique_ptr<test::QmlPage> open(std::function<IpInfo()> answer) {
    *answer_ = std::move(answer);
    // Stored in a member so the provider stays listened to after open() returns. On a second call
    // the new subscription is made before the old one is dropped, so there is no moment without a
    // listener.
    holderWatch = container->listen(ipInfoNotifierProvider, [](const AsyncValue<IpInfo>&) {});
    // Forces a new build with the answer just set; otherwise a second call in the same test could
    // still show the earlier one.
    container->invalidate(ipInfoNotifierProvider);
    EXPECT_TRUE(
        test::waitUntil([&] { return !container->read(ipInfoNotifierProvider).isLoading(); }));
    auto page = std::make_unique<test::QmlPage>(
        *container, QUrl::fromLocalFile(harness.filePath("Harness.qml")).toString());
    EXPECT_TRUE(page->isLoaded());
    QCoreApplication::sendPostedEvents();
    return page;
  }
  /// The values of the detail rows, in order (the rows are the list's children).
  QStringList rowValues(test::QmlPage& page) {
    QStringList out;
    auto* list = page.find<QQuickItem>("ipDetailsRowList");
    if (!list) return out;
    // Walks the tree depth first in child order, which gives the values from top to bottom. Going
    // by the name prefix leaves labels and flags out.
    const std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
      if (item->objectName().startsWith("ipDetailsValue_"))
        out << item->property("text").toString();
      for (QQuickItem* child : item->childItems()) collect(child);
    };
    collect(list);
    return out;
  }
  // An item that does not exist counts as not shown, so a false result does not tell hidden from
  // absent.
  bool shown(test::QmlPage& page, const char* name) {
    auto* item = page.find<QQuickItem>(name);
    return item && item->isVisible();
  }

  std::shared_ptr<std::function<IpInfo()>> answer_ = std::make_shared<std::function<IpInfo()>>();
  int refreshes_ = 0;
  ProviderSubscription holderWatch;
  QTemporaryDir harness;
};

TEST_F(IpInfoDialog, ListsTheFieldsThatHaveAValueInOrder) {
  // The time zone stands before "AS64503 Example Pars" in the struct but after it in the rows, so
  // the expected list checks the dialog's own order.
  auto page = open([] {
    return IpInfo{"203.0.113.4",         "IR", "", "Tehran", "Asia/Tehran", std::nullopt,
                  "AS64503 Example Pars"};
  });
  EXPECT_EQ(page->find("ipDetailsTitle")->property("text"), "IP Details");
  EXPECT_TRUE(shown(*page, "ipDetailsRows"));
  // No region (empty) and no ASN (the fourth service has none).
  EXPECT_EQ(rowValues(*page), (QStringList{"203.0.113.4", "Iran (Islamic Republic of)", "Tehran",
                                           "AS64503 Example Pars", "Asia/Tehran"}));
  // With a good value the dialog must not ask for a refresh on opening.
  EXPECT_EQ(refreshes_, 0);

  // Rows are labelled, and the country row shows its flag.
  const auto rows = container->read(translationsProvider);
  const QVariantList detail = IpDetailsViewModel::detailRows(
      IpInfo{"203.0.113.9", "XQ", "Somewhere", std::nullopt, std::nullopt, "64500", std::nullopt},
      *rows);
  // Seven fields with three unset leave four rows: address, country, region and ASN. That is why
  // the ASN is found at index 3.
  ASSERT_EQ(detail.size(), 4);
  EXPECT_EQ(detail[1].toMap()["label"], "Country");
  EXPECT_EQ(detail[1].toMap()["value"], "XQ");  // no English name known: the code itself
  EXPECT_EQ(detail[1].toMap()["countryCode"], "XQ");
  EXPECT_EQ(detail[3].toMap()["label"], "ASN");

  ASSERT_TRUE(page->click("ipDetailsClose"));
  // Deferred deletions can stay queued during ordinary event processing, so they are delivered
  // explicitly before waiting for the dialog's items to vanish.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(test::waitUntil([&] { return page->find("ipDetailsClose") == nullptr; }));
  EXPECT_TRUE(page->warnings().isEmpty()) << page->warnings().join('\n').toStdString();
}

TEST_F(IpInfoDialog, AnErrorShowsItsTextsAndAsksForOneRefreshByItself) {
  struct Case {
    ProxyFailure failure;
    bool checkIp;
  };
  // Both failures share the same heading; only the unknown address offers the extra check button.
  for (const Case& c :
       {Case{ProxyFailure::unknownIp(), true}, Case{ProxyFailure::serviceNotRunning(), false}}) {
    SCOPED_TRACE(c.failure.toString().toStdString());
    refreshes_ = 0;
    auto page = open([f = c.failure]() -> IpInfo { throw f; });
    EXPECT_TRUE(shown(*page, "ipDetailsError"));
    EXPECT_EQ(page->find("ipDetailsErrorText")->property("text"), "Unexpected Connection Error");
    EXPECT_EQ(shown(*page, "ipDetailsCheckIp"), c.checkIp);
    // The text is readable even when the button is hidden, so this holds for both cases.
    EXPECT_EQ(page->find("ipDetailsCheckIp")->property("text"), "Check IP");
    EXPECT_EQ(page->find("ipDetailsReset")->property("text"), "Reset");
    EXPECT_TRUE(test::waitUntil([&] { return refreshes_ == 1; }));

    // Reset asks again; the dialog keeps what it was given.
    ASSERT_TRUE(page->click("ipDetailsReset"));
    // One automatic refresh plus this click. There is no wait here, so the click has to reach the
    // notifier directly.
    EXPECT_EQ(refreshes_, 2);
    EXPECT_TRUE(shown(*page, "ipDetailsError"));
    EXPECT_TRUE(page->warnings().isEmpty()) << page->warnings().join('\n').toStdString();
  }
}

}  // namespace
}  // namespace velmorin::ip_info_test
