#include "core/async/clock.h"
#include "core/preferences/per_app_proxy_list.h"
#include "core/preferences/prefs_test_support.h"
#include "core/state/clock_provider.h"
#include "features/per_app_proxy/data/executable_picker.h"
#include "features/per_app_proxy/data/per_app_proxy_repository_provider.h"
#include "features/per_app_proxy/notifier/per_app_proxy_providers.h"
#include "features/per_app_proxy/presentation/per_app_proxy_view_model.h"
#include "support/fake_clock.h"
#include "support/qml_page.h"
#include "support/wait.h"

#include <QBuffer>
#include <QQuickItem>
#include <QSignalSpy>

namespace velmorin {
namespace {

using prefs_test::run;
using namespace std::chrono_literals;

/// Programs and icons the test sets; counts the calls.
class FakeRepository : public PerAppProxyRepository {
 public:
  using ListResult = Result<QString, QList<InstalledPackageInfo>>;
  using IconResult = Result<QString, QByteArray>;

  ResultTask<QString, QList<InstalledPackageInfo>> getInstalledPackages() override {
    ++listCalls;
    const ListResult answer = failure ? ListResult(Left{*failure}) : ListResult(Right{packages});
    return ResultTask<QString, QList<InstalledPackageInfo>>(
        [answer]() -> QCoro::Task<ListResult> { co_return answer; });
  }
  ResultTask<QString, QByteArray> getPackageIcon(QString name) override {
    ++iconCalls;
    const IconResult answer = icons.contains(name) ? IconResult(Right{icons.value(name)})
                                                   : IconResult(Left{"no icon for [" + name + "]"});
    return ResultTask<QString, QByteArray>(
        [answer]() -> QCoro::Task<IconResult> { co_return answer; });
  }
  void registerExecutable(const QString& path) override { registered << path; }

  QList<InstalledPackageInfo> packages{{"firefox-esr", "Firefox ESR", false},
                                       {"code", "Visual Editor", false},
                                       {"sshd", "sshd", true}};
  std::optional<QString> failure;
  QHash<QString, QByteArray> icons;
  QStringList registered;
  int listCalls = 0;
  int iconCalls = 0;
};

class FakePicker : public ExecutablePicker {
 public:
  QCoro::Task<std::optional<QString>> pickExecutable(QString title) override {
    titles << title;
    co_return next;
  }
  std::optional<QString> next;
  QStringList titles;
};

/// The item named `name` in the visual tree (list rows have no QObject parent to search).
QQuickItem* findItem(QQuickItem* root, const QString& name) {
  if (!root) return nullptr;
  if (root->objectName() == name) return root;
  for (QQuickItem* child : root->childItems()) {
    if (auto* found = findItem(child, name)) return found;
  }
  return nullptr;
}

QByteArray pngBytes() {
  QImage image(8, 8, QImage::Format_ARGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

class PerAppPage : public prefs_test::PrefsFixture {
 protected:
  void SetUp() override {
    PrefsFixture::SetUp();
    const QString folder = dir.path();
    container = std::make_unique<ProviderContainer>(
        std::vector<Override>{sharedPreferencesProvider.overrideWith(
                                  [folder](Ref) { return loadSharedPreferences(folder); }),
                              perAppProxyRepositoryProvider.overrideWithValue(repository),
                              executablePickerProvider.overrideWithValue(picker),
                              clockProvider.overrideWithValue(&clock)});
    prefs = run(container->future(sharedPreferencesProvider));
  }
  void TearDown() override {
    viewModel.reset();
    container.reset();
    PrefsFixture::TearDown();
  }

  PerAppProxyViewModel& openViewModel() {
    viewModel = std::make_unique<PerAppProxyViewModel>();
    viewModel->attach(*container);
    EXPECT_TRUE(test::waitUntil([&] { return viewModel->status() != "loading"; }));
    return *viewModel;
  }
  QStringList selectedRows() const {
    QStringList out;
    auto* apps = viewModel->apps();
    for (int i = 0; i < apps->rowCount(); ++i) {
      if (apps->index(i).data(PerAppListModel::SelectedRole).toBool())
        out << apps->index(i).data(PerAppListModel::PackageNameRole).toString();
    }
    return out;
  }
  void settle() { test::drainEvents(); }
  /// Waits until the store holds `list` under `key`.
  void expectStored(const char* key, const QStringList& list) {
    EXPECT_TRUE(test::waitUntil([&] { return prefs->getStringList(key) == list; }))
        << key << ": "
        << prefs->getStringList(key).value_or(QStringList{"<none>"}).join(',').toStdString();
  }
  void selectMode(const QString& mode) {
    viewModel->selectMode(mode);
    EXPECT_TRUE(test::waitUntil([&] { return viewModel->mode() == mode; })) << mode.toStdString();
  }

  FakeClock clock;
  std::shared_ptr<FakeRepository> repository = std::make_shared<FakeRepository>();
  std::shared_ptr<FakePicker> picker = std::make_shared<FakePicker>();
  std::unique_ptr<ProviderContainer> container;
  std::shared_ptr<PreferenceStore> prefs;
  std::unique_ptr<PerAppProxyViewModel> viewModel;
};

TEST_F(PerAppPage, IncludeAndExcludeKeepTheirOwnSelections) {
  auto& vm = openViewModel();
  EXPECT_EQ(vm.status(), "data");
  EXPECT_EQ(vm.apps()->packageNames(), (QStringList{"firefox-esr", "code"}));  // sshd: system

  selectMode("include");
  vm.toggle("code");
  settle();
  EXPECT_EQ(selectedRows(), QStringList{"code"});
  EXPECT_EQ(vm.apps()->packageNames(), (QStringList{"code", "firefox-esr"}));

  selectMode("exclude");
  EXPECT_TRUE(selectedRows().isEmpty());
  vm.toggle("firefox-esr");
  vm.toggle("sshd");  // hidden, yet selectable and shown among the selected
  settle();
  EXPECT_EQ(selectedRows(), (QStringList{"firefox-esr", "sshd"}));

  vm.clearSelection();
  settle();
  EXPECT_TRUE(selectedRows().isEmpty());
  expectStored("per_app_proxy_exclude_list", {});
  expectStored("per_app_proxy_include_list", {"code"});

  selectMode("include");
  EXPECT_EQ(selectedRows(), QStringList{"code"});
}

TEST_F(PerAppPage, UseVpnForAllAppsStoresOffAndClosesThePage) {
  auto& vm = openViewModel();
  QSignalSpy closed(&vm, &PerAppProxyViewModel::closed);
  selectMode("exclude");
  EXPECT_EQ(closed.count(), 0);
  vm.selectMode("off");
  ASSERT_TRUE(closed.wait(2000) || closed.count() == 1);
  EXPECT_EQ(prefs->getString("per_app_proxy_mode"), "off");
  EXPECT_EQ(vm.mode(), "off");
}

TEST_F(PerAppPage, SearchSystemFilterAndRefreshRebuildTheList) {
  auto& vm = openViewModel();
  vm.openSearch();
  vm.setQuery("editor");
  EXPECT_EQ(vm.apps()->packageNames(), QStringList{"code"});
  vm.closeSearch();
  EXPECT_FALSE(vm.searching());
  EXPECT_EQ(vm.query(), "");
  vm.toggleSystemApps();
  EXPECT_EQ(vm.apps()->packageNames(), (QStringList{"firefox-esr", "sshd", "code"}));

  repository->packages.append({"new-one", "Alpha", false});
  vm.refresh();
  ASSERT_TRUE(test::waitUntil([&] { return vm.apps()->rowCount() == 4; }));
  EXPECT_EQ(vm.apps()->packageNames().first(), "new-one");
  EXPECT_EQ(repository->listCalls, 2);
}

TEST_F(PerAppPage, AFailedListShowsItsText) {
  repository->failure = "error reading process list";
  auto& vm = openViewModel();
  EXPECT_EQ(vm.status(), "error");
  EXPECT_EQ(vm.errorText(), "error reading process list");
}

TEST_F(PerAppPage, AddingAProgramRegistersItsPathAndSelectsItOnce) {
  auto& vm = openViewModel();
  picker->next = "/opt/tools/Picked";
  vm.addExecutable();
  settle();
  EXPECT_EQ(repository->registered, QStringList{"/opt/tools/Picked"});
  EXPECT_EQ(selectedRows(), QStringList{"Picked"});
  EXPECT_EQ(picker->titles, QStringList{"Add program (.exe)"});  // the button's own text

  picker->next = "/elsewhere/Picked";  // already selected: only its path becomes known
  vm.addExecutable();
  settle();
  EXPECT_EQ(repository->registered.size(), 2);
  expectStored("per_app_proxy_exclude_list", {"Picked"});

  picker->next.reset();  // cancelled
  vm.addExecutable();
  settle();
  EXPECT_EQ(repository->registered.size(), 2);
}

TEST_F(PerAppPage, AnIconStaysTenSecondsAfterItsLastListener) {
  repository->icons.insert("code", pngBytes());
  const auto icon = packageIconProvider("code");
  {
    auto subscription = container->listen(icon, [](const AsyncValue<QImage>&) {});
    ASSERT_TRUE(test::waitUntil([&] { return !container->read(icon).isLoading(); }));
    EXPECT_EQ(container->read(icon).requireValue().size(), QSize(8, 8));
  }
  settle();
  clock.advance(9s);
  EXPECT_TRUE(container->exists(icon));
  {
    auto again = container->listen(icon, [](const AsyncValue<QImage>&) {});  // back within 10 s
    EXPECT_FALSE(container->read(icon).isLoading());
  }
  settle();
  clock.advance(9s);
  EXPECT_TRUE(container->exists(icon));
  clock.advance(2s);
  settle();
  EXPECT_FALSE(container->exists(icon));
  EXPECT_EQ(repository->iconCalls, 1);

  // A missing icon is the provider's error.
  const auto missing = packageIconProvider("sshd");
  auto subscription = container->listen(missing, [](const AsyncValue<QImage>&) {});
  ASSERT_TRUE(test::waitUntil([&] { return !container->read(missing).isLoading(); }));
  ASSERT_NE(container->read(missing).errorOrNull(), nullptr);
  EXPECT_EQ(container->read(missing).errorOrNull()->toString(), "no icon for [sshd]");
}

TEST_F(PerAppPage, ThePageListsTheProgramsAndTicksThemFromTheView) {
  repository->icons.insert("code", pngBytes());
  test::QmlPage page(*container,
                     "qrc:/Velmorin/features/per_app_proxy/presentation/PerAppProxyPage.qml");
  ASSERT_TRUE(page.isLoaded());
  const auto row = [&](const char* name) { return findItem(page.window()->contentItem(), name); };
  ASSERT_TRUE(test::waitUntil([&] { return row("app_code") != nullptr; }));
  ASSERT_NE(row("app_firefox-esr"), nullptr);
  EXPECT_EQ(row("mode_off")->property("checked"), true);
  EXPECT_EQ(row("mode_include")->property("text"), "Use VPN for selected apps");

  QTest::mouseClick(
      page.window(), Qt::LeftButton, {},
      row("app_code")->mapToScene(QPointF(row("app_code")->width() / 2, 20)).toPoint());
  expectStored("per_app_proxy_exclude_list", {"code"});
  ASSERT_TRUE(test::waitUntil(
      [&] { return row("app_code") && row("app_code")->property("checked").toBool(); }));

  ASSERT_TRUE(page.click("searchButton"));
  EXPECT_EQ(page.find("searchField")->property("visible"), true);
  page.close();
  EXPECT_TRUE(page.warnings().isEmpty()) << page.warnings().join('\n').toStdString();
}

// A keyboard alone chooses the mode: Tab reaches the rows, the arrows move between them, Space
// and Enter choose.
TEST_F(PerAppPage, TheModeRowsAreReachedAndChosenByKeyboard) {
  test::QmlPage page(*container,
                     "qrc:/Velmorin/features/per_app_proxy/presentation/PerAppProxyPage.qml");
  ASSERT_TRUE(page.isLoaded());
  const auto row = [&](const char* name) { return findItem(page.window()->contentItem(), name); };
  ASSERT_TRUE(test::waitUntil([&] { return row("app_code") != nullptr; }));
  const auto focused = [&] {
    QQuickItem* item = page.window()->activeFocusItem();
    return item ? item->objectName() : QString();
  };
  for (int tabs = 0; tabs < 12 && focused() != "mode_off"; ++tabs)
    QTest::keyClick(page.window(), Qt::Key_Tab);
  ASSERT_EQ(focused(), "mode_off");
  QTest::keyClick(page.window(), Qt::Key_Down);
  EXPECT_EQ(focused(), "mode_include");
  QTest::keyClick(page.window(), Qt::Key_Space);
  EXPECT_TRUE(test::waitUntil([&] { return prefs->getString("per_app_proxy_mode") == "include"; }));
  QTest::keyClick(page.window(), Qt::Key_Down);
  QTest::keyClick(page.window(), Qt::Key_Down);  // the last row keeps the focus
  EXPECT_EQ(focused(), "mode_exclude");
  QTest::keyClick(page.window(), Qt::Key_Return);
  EXPECT_TRUE(test::waitUntil([&] { return prefs->getString("per_app_proxy_mode") == "exclude"; }));
  EXPECT_EQ(row("mode_exclude")->property("checked"), true);
  page.close();
  EXPECT_TRUE(page.warnings().isEmpty()) << page.warnings().join('\n').toStdString();
}

}  // namespace
}  // namespace velmorin
