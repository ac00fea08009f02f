#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>

#include <gtest/gtest.h>

#include <memory>

namespace velmorin {
namespace {

QStringList gWarnings;
void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& msg) {
  if (type != QtDebugMsg && type != QtInfoMsg) gWarnings << msg;
}

class UiCommonViewsQml : public ::testing::Test {
 protected:
  void SetUp() override {
    gWarnings.clear();
    previous_ = qInstallMessageHandler(collectWarnings);
  }
  void TearDown() override {
    qInstallMessageHandler(previous_);
    EXPECT_TRUE(gWarnings.isEmpty()) << gWarnings.join('\n').toStdString();
  }

  std::unique_ptr<QObject> load(const QByteArray& qml) {
    QQmlComponent component(&engine_);
    engine_.addImportPath(QStringLiteral("qrc:/"));
    component.setData(qml, QUrl(QStringLiteral("qrc:/test/CommonViewsProbe.qml")));
    std::unique_ptr<QObject> object(component.create());
    EXPECT_TRUE(object) << component.errorString().toStdString();
    return object;
  }

  QQmlEngine engine_;
  QtMessageHandler previous_ = nullptr;
};

TEST_F(UiCommonViewsQml, EveryComponentLoads) {
  for (const char* type :
       {"AppIcon", "AppLogo", "NestedAppBar", "TipCard", "AnimatedVisibility", "AnimatedText",
        "ShimmerSkeleton", "SliverLoadingBodyPlaceholder", "SliverErrorBodyPlaceholder",
        "CustomTextFormField", "AppVersionLabel", "SpacedColumn", "ToastLayer", "AppOverlay"}) {
    SCOPED_TRACE(type);
    auto item = load(QByteArray("import QtQuick\nimport Velmorin\nItem { width: 400; height: 300\n ") +
                     type + " {} }");
  }
}

}  // namespace
}  // namespace velmorin
