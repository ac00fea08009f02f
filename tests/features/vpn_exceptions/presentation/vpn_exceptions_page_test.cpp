#include "features/config_option/presentation/option_pages_fixture.h"
#include "features/vpn_exceptions/data/vpn_exceptions.h"
#include "features/vpn_exceptions/presentation/vpn_exceptions_view_model.h"
#include "support/qml_page.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

using prefs_test::run;

const QString kInvalid = QStringLiteral("Enter a valid domain, IP address or subnet");
const QString kDuplicate = QStringLiteral("Already in the list");
const QString kPasteEmpty = QStringLiteral("No valid domains or IP addresses found in clipboard");

class OptionPagesVpnExceptions : public option_pages_test::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    start();
    vmHolder = std::make_unique<VpnExceptionsViewModel>();
    vmHolder->attach(*container);
    vmHolder->setContext(context.get());
  }
  void TearDown() override {
    vmHolder.reset();  // its subscriptions end before the container goes
    Fixture::TearDown();
  }
  QStringList viaVpn() { return container->read(VpnExceptions::includeItems); }
  QStringList direct() { return container->read(VpnExceptions::items); }
  void setLists(const QStringList& vpn, const QStringList& dir) {
    run(container->notifier(VpnExceptions::includeItems).update(vpn));
    run(container->notifier(VpnExceptions::items).update(dir));
  }
  void type(const QString& text, bool toViaVpn) {
    vm().editField(text);
    run(vm().submitField(toViaVpn));
  }

  VpnExceptionsViewModel& vm() { return *vmHolder; }
  std::unique_ptr<VpnExceptionsViewModel> vmHolder;
};

TEST_F(OptionPagesVpnExceptions, TypedEntriesAreAddedOrExplained) {
  int focusRequests = 0;
  QObject::connect(&vm(), &VpnExceptionsViewModel::fieldFocusRequested, [&] { ++focusRequests; });

  type(QStringLiteral("Example.com, shop.example.org;10.0.0.0/8"), true);
  EXPECT_EQ(viaVpn(), (QStringList{"example.com", "shop.example.org", "10.0.0.0/8"}));
  EXPECT_EQ(vm().fieldText(), "");
  EXPECT_EQ(vm().errorText(), "");
  EXPECT_EQ(focusRequests, 1);

  // The first again: nothing added, the field keeps the text.
  type(QStringLiteral("example.com"), true);
  EXPECT_EQ(viaVpn().size(), 3);
  EXPECT_EQ(vm().fieldText(), "example.com");
  EXPECT_EQ(vm().errorText(), kDuplicate);

  // Any edit removes the error text.
  vm().editField(QStringLiteral("example.co"));
  EXPECT_EQ(vm().errorText(), "");

  // A valid piece and an invalid one: the valid one is added, the field cleared, the error stays.
  type(QStringLiteral("valid.net  not_a_host"), false);
  EXPECT_EQ(direct(), QStringList{"valid.net"});
  EXPECT_EQ(vm().fieldText(), "");
  EXPECT_EQ(vm().errorText(), kInvalid);

  // Only separators: nothing added and the error text stays.
  EXPECT_EQ(run(vm().addFromText(QStringLiteral(" ,; \n"), true)), 0);
  EXPECT_EQ(vm().errorText(), kInvalid);
  // A blank field is not submitted at all, not even for the focus.
  const int before = focusRequests;
  type(QStringLiteral("   "), false);
  EXPECT_EQ(focusRequests, before);
  EXPECT_EQ(direct(), QStringList{"valid.net"});
}

TEST_F(OptionPagesVpnExceptions, AddingToOneListTakesTheEntryOutOfTheOther) {
  setLists({"a.com", "b.com", "c.com"}, {"d.com"});
  EXPECT_EQ(run(vm().addFromText(QStringLiteral("b.com"), false)), 1);
  EXPECT_EQ(viaVpn(), (QStringList{"a.com", "c.com"}));
  EXPECT_EQ(direct(), (QStringList{"d.com", "b.com"}));

  run(vm().moveItem(QStringLiteral("d.com"), false));
  EXPECT_EQ(viaVpn(), (QStringList{"a.com", "c.com", "d.com"}));
  EXPECT_EQ(direct(), QStringList{"b.com"});

  // A stored text that does not parse can still be moved and removed.
  setLists({"a.com", "not valid"}, {"b.com"});
  run(vm().moveItem(QStringLiteral("not valid"), true));
  EXPECT_EQ(direct(), (QStringList{"b.com", "not valid"}));
  run(vm().deleteItem(QStringLiteral("not valid"), false));
  EXPECT_EQ(direct(), QStringList{"b.com"});
  EXPECT_EQ(viaVpn(), QStringList{"a.com"});

  // The rows name domains apart from addresses and unparsed texts.
  setLists({"a.com", "10.0.0.1", "???"}, {});
  const QVariantList rows = vm().viaVpnRows();
  ASSERT_EQ(rows.size(), 3);
  EXPECT_TRUE(rows[0].toMap()["domain"].toBool());
  EXPECT_FALSE(rows[1].toMap()["domain"].toBool());
  EXPECT_FALSE(rows[2].toMap()["domain"].toBool());
}

TEST_F(OptionPagesVpnExceptions, PasteReportsInAToast) {
  QGuiApplication::clipboard()->setText(QStringLiteral("nonsense!! also_bad"));
  EXPECT_EQ(run(vm().pasteFromClipboard(true)), 0);
  EXPECT_EQ(toasts(), QStringList{kPasteEmpty});
  EXPECT_EQ(context->toasts().toasts().constLast().kind, ToastKind::error);
  EXPECT_EQ(vm().errorText(), kInvalid);
  EXPECT_TRUE(viaVpn().isEmpty());

  // An empty clipboard: the same toast, the error text stays as it was.
  clock.advance(std::chrono::seconds(6));
  QGuiApplication::clipboard()->clear();
  EXPECT_EQ(run(vm().pasteFromClipboard(false)), 0);
  EXPECT_EQ(toasts(), QStringList{kPasteEmpty});
  EXPECT_EQ(vm().errorText(), kInvalid);

  clock.advance(std::chrono::seconds(6));
  QGuiApplication::clipboard()->setText(QStringLiteral("one.com\ntwo.com\n192.168.0.0/16"));
  EXPECT_EQ(run(vm().pasteFromClipboard(false)), 3);
  EXPECT_EQ(toasts(), QStringList{"Entries added: 3"});
  EXPECT_EQ(direct(), (QStringList{"one.com", "two.com", "192.168.0.0/16"}));
  EXPECT_EQ(vm().errorText(), "");
}

TEST_F(OptionPagesVpnExceptions, ClearingAsksFirst) {
  setLists({"a.com"}, {"b.com"});
  for (const int answer : {1, DialogRequest::kDismissed, 0}) {
    auto cleared = vm().confirmAndClear();
    settle();
    DialogRequest* request = context->dialogs().current();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->title(), "Clear lists");
    EXPECT_EQ(request->message(), "Remove all entries from both lists?");
    request->answer(answer);
    EXPECT_EQ(run(std::move(cleared)), answer == 0);
    EXPECT_EQ(vm().listsEmpty(), answer == 0);
  }
  EXPECT_TRUE(viaVpn().isEmpty());
  EXPECT_TRUE(direct().isEmpty());
}

TEST_F(OptionPagesVpnExceptions, PageAddsFromTheButtonsAndKeepsListsEditableWhenOff) {
  run(container->notifier(VpnExceptions::enabled).update(false));
  test::QmlPage page(*container,
                     "qrc:/Velmorin/features/vpn_exceptions/presentation/VpnExceptionsPage.qml",
                     {900, 700});
  ASSERT_TRUE(page.isLoaded());
  auto* pageVm = page.find<VpnExceptionsViewModel>("vpnExceptionsViewModel");
  ASSERT_TRUE(pageVm);
  EXPECT_FALSE(item(page, "exclusionsSwitch")->property("checked").toBool());
  EXPECT_TRUE(item(page, "emptyPlaceholder")->property("visible").toBool());

  pageVm->editField(QStringLiteral("a.com,b.com;c.com"));
  settle();
  EXPECT_EQ(item(page, "entryField")->property("text").toString(), "a.com,b.com;c.com");
  ASSERT_TRUE(click(page, "addViaVpnButton"));
  // The field is cleared once both lists are written.
  EXPECT_TRUE(
      waitUntil([&] { return item(page, "entryField")->property("text").toString().isEmpty(); }));
  // The rows are made when the list view lays out.
  EXPECT_TRUE(waitUntil([&] { return item(page, "move_b.com") != nullptr; }));
  EXPECT_EQ(viaVpn(), (QStringList{"a.com", "b.com", "c.com"}));
  EXPECT_EQ(item(page, "entryField")->property("text").toString(), "");
  EXPECT_FALSE(item(page, "emptyPlaceholder")->property("visible").toBool());
  EXPECT_EQ(item(page, "viaVpnColumnTitle")->property("text").toString(), "Always via VPN (3)");
  EXPECT_EQ(item(page, "directColumnTitle")->property("text").toString(), "Always direct (0)");

  ASSERT_TRUE(click(page, "move_b.com"));
  EXPECT_TRUE(waitUntil([&] { return direct() == QStringList{"b.com"}; }));
  settle();
  ASSERT_TRUE(click(page, "remove_a.com"));
  EXPECT_TRUE(waitUntil([&] { return viaVpn() == QStringList{"c.com"}; }));
  page.close();
  EXPECT_TRUE(page.warnings().isEmpty()) << page.warnings().join('\n').toStdString();
}

}  // namespace
}  // namespace velmorin
