#include "devtools/presentation/demo_counter_view_model.h"
#include "support/qml_page.h"

#include <gtest/gtest.h>

using namespace velmorin;

namespace {

TEST(FrameworkQmlViewModel, PageBindsToItsProviderAndClosingItReleasesIt) {
  ProviderContainer container;
  test::QmlPage page(container, "qrc:/VelmorinPreview/devtools/presentation/DemoCounterPage.qml");
  ASSERT_TRUE(page.isLoaded());
  auto* label = page.find("countLabel");
  ASSERT_TRUE(label);
  EXPECT_TRUE(container.exists(demoCounterProvider));
  EXPECT_EQ(label->property("text").toString(), "0");

  ASSERT_TRUE(page.click("incrementButton"));
  ASSERT_TRUE(page.click("incrementButton"));
  EXPECT_EQ(container.read(demoCounterProvider), 2);
  EXPECT_EQ(label->property("text").toString(), "2");

  page.close();  // the page goes, and its view model with it
  EXPECT_FALSE(container.exists(demoCounterProvider));
  EXPECT_TRUE(page.warnings().isEmpty()) << page.warnings().join('\n').toStdString();
}

TEST(FrameworkQmlViewModel, MissingPageFailsToLoadWithAWarning) {
  ProviderContainer container;
  test::QmlPage missing(container, "qrc:/Velmorin/core/state/presentation/NoSuchPage.qml");
  EXPECT_FALSE(missing.isLoaded());
  EXPECT_FALSE(missing.warnings().isEmpty());
}

TEST(FrameworkQmlViewModel, ViewModelMadeInCppBindsThroughAttach) {
  ProviderContainer container;
  auto vm = std::make_unique<DemoCounterViewModel>();
  vm->attach(container);
  vm->increment();
  EXPECT_EQ(vm->count(), 1);
  vm.reset();
  QCoreApplication::sendPostedEvents();
  EXPECT_FALSE(container.exists(demoCounterProvider));
}

}  // namespace
