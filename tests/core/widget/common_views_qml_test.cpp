#include "core/app_info/app_info_provider.h"
#include "core/localization/app_locale.h"
#include "core/localization/current_translations.h"
#include "core/localization/translation_table.h"
#include "core/localization/translations.h"
#include "core/notification/in_app_notification_controller.h"
#include "core/state/presentation/view_model.h"
#include "core/widget/custom_alert_dialog.h"
#include "core/widget/custom_toast.h"
#include "core/widget/keyboard_activation.h"
#include "core/widget/view_context.h"
#include "support/contrast.h"
#include "support/urdu_letters.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRawFont>
#include <QTest>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QSignalSpy>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace velmorin {
namespace {

QStringList gWarnings;
void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& msg) {
  if (type != QtDebugMsg && type != QtInfoMsg) gWarnings << msg;
}

class UiCommonViewsQml : public ::testing::Test {
 protected:
  // As the application: the Material style (ignored when Qt Quick Controls were loaded before).
  static void SetUpTestSuite() { QQuickStyle::setStyle(QStringLiteral("Material")); }

  void SetUp() override {
    installProviderContainer(engine_, container_);
    gWarnings.clear();
    previous_ = qInstallMessageHandler(collectWarnings);
  }
  void TearDown() override {
    rootScaffoldKey().detach(&shell_);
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

  /// A themed window with the application's overlay (dialogs, toasts).
  std::unique_ptr<QObject> loadOverlayWindow() {
    return load(R"(import QtQuick
import QtQuick.Controls
import Velmorin
ThemedWindow {
    width: 640; height: 480; visible: true; title: I18n.t.general.appTitle
    AppOverlay { objectName: "overlay" }
})");
  }
  static ViewContext* overlayContext(QObject* window) {
    QObject* overlay = findAny(window, QStringLiteral("overlay"));
    return overlay ? qobject_cast<ViewContext*>(overlay->property("context").value<QObject*>())
                   : nullptr;
  }

  // Searches object children and visual children (delegates of a Repeater have only a visual
  // parent).
  static QObject* findAny(QObject* root, const QString& name) {
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (QObject* child : root->children()) {
      if (QObject* found = findAny(child, name)) return found;
    }
    if (auto* item = qobject_cast<QQuickItem*>(root)) {
      for (QQuickItem* child : item->childItems()) {
        if (QObject* found = findAny(child, name)) return found;
      }
    }
    if (auto* window = qobject_cast<QQuickWindow*>(root))
      return findAny(window->contentItem(), name);
    return nullptr;
  }
  template <typename T = QObject>
  static T* find(QObject* root, const char* name) {
    return qobject_cast<T*>(findAny(root, QString::fromLatin1(name)));
  }
  static void click(QObject* button) {
    ASSERT_TRUE(button);
    ASSERT_TRUE(QMetaObject::invokeMethod(button, "clicked"));
  }

  ProviderContainer container_{{environmentProvider.overrideWithValue(Environment::prod)}};
  QQmlEngine engine_;
  ViewContext shell_;
  QtMessageHandler previous_ = nullptr;
};

TEST_F(UiCommonViewsQml, EveryComponentLoads) {
  for (const char* type :
       {"AppIcon", "AppLogo", "NestedAppBar", "TipCard", "AnimatedVisibility", "AnimatedText",
        "ShimmerSkeleton", "SliverLoadingBodyPlaceholder", "SliverErrorBodyPlaceholder",
        "CustomTextFormField", "AppVersionLabel", "SpacedColumn", "ToastLayer", "AppOverlay"}) {
    SCOPED_TRACE(type);
    auto item =
        load(QByteArray("import QtQuick\nimport Velmorin\nItem { width: 400; height: 300\n ") +
             type + " {} }");
  }
}

TEST_F(UiCommonViewsQml, TheAppBarHasADrawerButtonExactlyWhileTheShellHasADrawer) {
  auto item = load(R"(import QtQuick
import Velmorin
NestedAppBar { title: "Settings" })");
  auto* button = find<QQuickItem>(item.get(), "drawerButton");
  ASSERT_TRUE(button);
  EXPECT_FALSE(button->isVisible()) << "no shell";
  shell_.setHasDrawer(true);
  rootScaffoldKey().attach(&shell_);
  EXPECT_TRUE(button->isVisible());
  QSignalSpy opened(&shell_, &ViewContext::drawerRequested);
  click(button);
  EXPECT_EQ(opened.count(), 1);
  shell_.setHasDrawer(false);  // the window grew to 600 or more
  EXPECT_FALSE(button->isVisible());
  EXPECT_EQ(item->property("implicitHeight").toReal(), 56);
}

TEST_F(UiCommonViewsQml, VersionChipShowsTheApplicationsVersionAndNothingWhenBlank) {
  auto item = load(R"(import QtQuick
import Velmorin
AppVersionLabel {})");
  const QString version = loadAppInfo(Environment::prod).presentVersion();
  ASSERT_FALSE(version.isEmpty());
  EXPECT_TRUE(test::waitUntil([&] { return item->property("text").toString() == version; }));
  EXPECT_TRUE(item->property("visible").toBool());
  item->setProperty("version", QStringLiteral("  "));
  EXPECT_FALSE(item->property("visible").toBool());
}

TEST_F(UiCommonViewsQml, SpacedColumnAndHiddenAnimatedVisibility) {
  auto item = load(R"(import QtQuick
import Velmorin
Item {
    SpacedColumn {
        objectName: "column"
        Repeater { model: 3; Rectangle { objectName: "row" + index; width: 10; height: 10 } }
    }
    AnimatedVisibility { objectName: "details"; shown: false; Rectangle { width: 10; height: 30 } }
})");
  const QList<qreal> expectedY = {0, 12, 24};
  for (int i = 0; i < 3; ++i) {
    auto* row = find<QQuickItem>(item.get(), ("row" + std::to_string(i)).c_str());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->y(), expectedY[i]);
  }
  EXPECT_EQ(find(item.get(), "column")->property("height").toReal(), 34);
  EXPECT_EQ(find(item.get(), "details")->property("implicitHeight").toReal(), 0);
}

TEST_F(UiCommonViewsQml, OverlayShowsDialogsAndAnswersFromTheirButtons) {
  auto window = loadOverlayWindow();
  ASSERT_TRUE(window);
  ViewContext* context = overlayContext(window.get());
  ASSERT_TRUE(context);

  struct Case {
    const char* how;
    bool expected;
  } cases[] = {{"okButton", true}, {"cancelButton", false}, {"close", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    auto answer =
        showConfirmationDialog(*context, QStringLiteral("Delete"), QStringLiteral("Sure?"));
    auto* ok = find<QQuickItem>(window.get(), "okButton");
    auto* cancel = find<QQuickItem>(window.get(), "cancelButton");
    ASSERT_TRUE(ok && cancel);
    EXPECT_EQ(ok->property("text").toString(), QStringLiteral("OK"));
    EXPECT_EQ(cancel->property("text").toString(), QStringLiteral("Cancel"));
    EXPECT_TRUE(cancel->isVisible());
    EXPECT_LT(ok->mapToScene({0, 0}).x(), cancel->mapToScene({0, 0}).x()) << "OK comes first";
    if (QString::fromLatin1(c.how) == QLatin1String("close")) {
      QObject* dialog = ok->parent();
      while (dialog && !dialog->inherits("QQuickDialog")) dialog = dialog->parent();
      ASSERT_TRUE(dialog);
      QMetaObject::invokeMethod(dialog, "close");
    } else {
      click(find(window.get(), c.how));
    }
    ASSERT_TRUE(test::waitUntil([&] { return answer.isReady(); }));
    EXPECT_EQ(QCoro::waitFor(std::move(answer)), c.expected);
    ASSERT_TRUE(test::waitUntil([&] { return !find(window.get(), "okButton"); }));
  }

  auto shown =
      CustomAlertDialog::fromErr({QStringLiteral("Connection Error"), std::nullopt}).show(*context);
  auto* title = find<QQuickItem>(window.get(), "dialogTitle");
  ASSERT_TRUE(title);
  EXPECT_FALSE(title->isVisible());
  EXPECT_EQ(find(window.get(), "dialogMessage")->property("text").toString(),
            QStringLiteral("Connection Error"));
  EXPECT_FALSE(find<QQuickItem>(window.get(), "cancelButton")->isVisible());
  click(find(window.get(), "okButton"));
  EXPECT_TRUE(test::waitUntil([&] { return shown.isReady(); }));
}

// A message bar raised while a dialog is open (the dialog's own failure) is drawn above the
// dialog's dimming, in its full colour.
TEST_F(UiCommonViewsQml, AToastRaisedUnderADialogShowsAboveItsDimming) {
  auto window = load(R"(import QtQuick
import QtQuick.Controls
import Velmorin
ThemedWindow { width: 640; height: 480; visible: true; AppOverlay { objectName: "overlay" } })");
  ASSERT_TRUE(window);
  auto* quickWindow = qobject_cast<QQuickWindow*>(window.get());
  auto* context = qobject_cast<ViewContext*>(
      find(window.get(), "overlay")->property("context").value<QObject*>());
  ASSERT_TRUE(quickWindow && context);
  auto answer = showConfirmationDialog(*context, QStringLiteral("Delete"), QStringLiteral("Sure?"));
  QObject* dialog = find(window.get(), "okButton");
  while (dialog && !dialog->inherits("QQuickDialog")) dialog = dialog->parent();
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(test::waitUntil([&] { return dialog->property("opened").toBool(); }));

  CustomToast{QStringLiteral("Wrong password"), AlertType::error, {}, Millis(60000)}.show(*context);
  auto* toast = find<QQuickItem>(window.get(), "toast");
  ASSERT_TRUE(toast);
  // Laid out at the bottom of the window (layouts settle when the window is drawn).
  ASSERT_TRUE(test::waitUntil([&] {
    quickWindow->grabWindow();
    return toast->isVisible() && toast->width() > 0 &&
           toast->mapToScene({0, toast->height()}).y() <= quickWindow->height() - 24 + 0.5;
  }));
  // Inside the toast's background, beside its text.
  const QPoint inside = toast->mapToScene({toast->width() - 8, toast->height() / 2}).toPoint();
  const QColor drawn = quickWindow->grabWindow().pixelColor(inside);
  const QColor expected(QStringLiteral("#c62828"));
  EXPECT_LE(std::abs(drawn.red() - expected.red()) + std::abs(drawn.green() - expected.green()) +
                std::abs(drawn.blue() - expected.blue()),
            12)
      << drawn.name().toStdString() << " instead of " << expected.name().toStdString();

  click(find(window.get(), "okButton"));
  ASSERT_TRUE(test::waitUntil([&] { return answer.isReady(); }));
}

// The buttons' texts are the toolkit's own ("OK", "Cancel"): they speak the chosen language,
// in a dialog opened after the choice and in one that is open while the language changes.
TEST_F(UiCommonViewsQml, DialogButtonsSpeakTheChosenLanguage) {
  auto window = loadOverlayWindow();
  ASSERT_TRUE(window);
  ViewContext* context = overlayContext(window.get());
  ASSERT_TRUE(context);
  const auto cancelText = [&] {
    auto* cancel = find<QQuickItem>(window.get(), "cancelButton");
    return cancel ? cancel->property("text").toString() : QString();
  };

  const struct {
    AppLocale locale;
    QString cancel;
  } cases[] = {{AppLocale::ru, QStringLiteral("Отмена")},
               {AppLocale::de, QStringLiteral("Abbrechen")},
               {AppLocale::fr, QStringLiteral("Annuler")},
               {AppLocale::en, QStringLiteral("Cancel")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(languageCode(c.locale).toStdString());
    CurrentTranslations::instance().setRoot(buildTranslations(c.locale));
    auto answer = showConfirmationDialog(*context, QStringLiteral("Delete"), QStringLiteral("?"));
    EXPECT_EQ(cancelText(), c.cancel);
    click(find(window.get(), "cancelButton"));
    ASSERT_TRUE(test::waitUntil([&] { return answer.isReady(); }));
    ASSERT_TRUE(test::waitUntil([&] { return !find(window.get(), "cancelButton"); }));
  }

  auto answer = showConfirmationDialog(*context, QStringLiteral("Delete"), QStringLiteral("?"));
  CurrentTranslations::instance().setRoot(buildTranslations(AppLocale::de));
  EXPECT_TRUE(test::waitUntil([&] { return cancelText() == QStringLiteral("Abbrechen"); }))
      << cancelText().toStdString();
  CurrentTranslations::instance().setRoot(buildTranslations(AppLocale::en));
  click(find(window.get(), "cancelButton"));
  ASSERT_TRUE(test::waitUntil([&] { return answer.isReady(); }));
}

TEST_F(UiCommonViewsQml, ShellOverlayShowsTheControllersToasts) {
  auto window = load(R"(import QtQuick
import QtQuick.Controls
import Velmorin
ThemedWindow { width: 640; height: 480; visible: true; AppOverlay { shell: true } })");
  ASSERT_TRUE(container_.read(inAppNotificationControllerProvider)
                  ->showErrorToast(QStringLiteral("Connection Error")));
  auto* toast = find<QQuickItem>(window.get(), "toast");
  ASSERT_TRUE(toast);
  EXPECT_EQ(toast->property("kind").toString(), QStringLiteral("error"));
  EXPECT_EQ(toast->property("message").toString(), QStringLiteral("Connection Error"));
  window.reset();
  EXPECT_EQ(rootScaffoldKey().currentContext(), nullptr) << "the shell is gone";
}

// The theme's family draws letters and digits: where its name is the desktop's colour emoji font
// (no letters, no digits), an IP address would come out in stand-in glyphs.
TEST_F(UiCommonViewsQml, TheThemesFamilyDrawsLettersAndDigits) {
  auto item = load(R"(import QtQuick
import Velmorin
IPText { ip: "203.0.113.1" })");
  ASSERT_TRUE(item);
  const QFont font = item->property("font").value<QFont>();
  const QString drawn = QFontInfo(font).family();
  EXPECT_TRUE(QFontDatabase::writingSystems(drawn).contains(QFontDatabase::Latin))
      << drawn.toStdString();
}

// In Urdu the theme's family draws every Arabic-script letter of the texts itself: a letter left
// to another font (heh goal, which DejaVu Sans lacks) stands unjoined beside its neighbours.
TEST_F(UiCommonViewsQml, InUrduTheThemesFamilyDrawsEveryLetterSoTheyJoin) {
  if (!test::urduFontInstalled())
    GTEST_SKIP() << "no font with Urdu's letters (scripts/install-deps.sh installs them)";
  CurrentTranslations& current = CurrentTranslations::instance();
  const std::shared_ptr<const Translations> before = current.root();
  current.setRoot(buildTranslations(AppLocale::ur));
  auto item = load("import QtQuick\nimport Velmorin\nText { font.family: Theme.fontFamily }");
  ASSERT_TRUE(item);
  const QString family = item->property("font").value<QFont>().family();
  current.setRoot(before);
  EXPECT_TRUE(test::drawsUrdusLetters(family)) << family.toStdString();
}

// The families of the glyphs `text` is drawn with in `font`, each once.
QStringList familiesDrawing(const QString& text, const QFont& font) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  while (layout.createLine().isValid()) {
  }
  layout.endLayout();
  QStringList families;
  for (const QGlyphRun& run : layout.glyphRuns())
    if (!families.contains(run.rawFont().familyName(), Qt::CaseInsensitive))
      families << run.rawFont().familyName();
  return families;
}

// `text` without its emoji: pictographs, and characters asked to be drawn as emoji (followed by
// the emoji variation selector, as "↔️").
QString withoutEmoji(const QString& text) {
  QList<char32_t> kept;
  for (const char32_t c : text.toUcs4()) {
    if (c == 0xFE0F) {
      if (!kept.isEmpty()) kept.removeLast();
    } else if (c < 0x1F000) {
      kept << c;
    }
  }
  return QString::fromUcs4(kept.constData(), kept.size());
}

// Emoji are drawn by the desktop's colour emoji font in the theme's family of every language,
// not by the black-and-white emoji of the next font in the desktop's list (DejaVu Sans); and no
// text of the language takes a glyph (a space, a digit) from the emoji font, which would change
// how its script is drawn. (Arabic's family, DejaVu Sans, has emoji of its own, which it draws.)
TEST_F(UiCommonViewsQml, EmojiAreDrawnInColourWhileEveryLanguageKeepsItsFonts) {
  const QString emojiFamily = QFontInfo(QFont(QStringLiteral("emoji"))).family();
  if (QFontDatabase::writingSystems(emojiFamily).contains(QFontDatabase::Latin))
    GTEST_SKIP() << "no colour emoji font (scripts/install-deps.sh installs one)";
  CurrentTranslations& current = CurrentTranslations::instance();
  const std::shared_ptr<const Translations> before = current.root();
  for (AppLocale locale : {AppLocale::en, AppLocale::hi, AppLocale::bn, AppLocale::th,
                           AppLocale::ko, AppLocale::zh, AppLocale::ur}) {
    current.setRoot(buildTranslations(locale));
    auto item = load("import QtQuick\nimport Velmorin\nText { font.family: Theme.fontFamily }");
    ASSERT_TRUE(item);
    const QFont font = item->property("font").value<QFont>();
    const std::string row = languageCode(locale).toStdString() + " " + font.family().toStdString();
    for (const QString& emoji : {QStringLiteral("😀"), QStringLiteral("☺"), QStringLiteral("❤"),
                                 QStringLiteral("👍🏽"), QStringLiteral("🇩🇪")})
      EXPECT_EQ(familiesDrawing(emoji, font), QStringList{emojiFamily})
          << row << " " << emoji.toStdString();
    EXPECT_TRUE(
        familiesDrawing(current.t().textAt(0) + QStringLiteral(" 😀"), font).contains(emojiFamily))
        << row;
    for (int i = 0; i < i18n::keyCount(); ++i) {
      if (i18n::keyInfo(i).kind != i18n::KeyKind::text) continue;
      const QString text = withoutEmoji(current.t().textAt(i));
      EXPECT_FALSE(familiesDrawing(text, font).contains(emojiFamily, Qt::CaseInsensitive))
          << row << " " << text.toStdString();
    }
  }
  current.setRoot(before);
}

TEST_F(UiCommonViewsQml, ShimmerStopsWhileTheWindowIsHidden) {
  auto window = load(R"(import QtQuick
import Velmorin
Window { width: 200; height: 100; visible: true; ShimmerSkeleton { width: 100; height: 20 } })");
  auto* shimmer = find(window.get(), "shimmer");
  ASSERT_TRUE(shimmer);
  EXPECT_TRUE(shimmer->property("running").toBool());
  qobject_cast<QQuickWindow*>(window.get())->hide();
  EXPECT_FALSE(shimmer->property("running").toBool());
  qobject_cast<QQuickWindow*>(window.get())->show();
  EXPECT_TRUE(shimmer->property("running").toBool());
}

// Message bars by kind: red errors, orange warnings, green successes, white text on them; plain
// messages on the inverse surface.
TEST_F(UiCommonViewsQml, ToastBackgroundFollowsItsKind) {
  const struct {
    const char* kind;
    const char* background;  // empty: the inverse surface
  } cases[] = {{"error", "#c62828"}, {"warning", "#e65100"}, {"success", "#2e7d32"}, {"info", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    auto toast =
        load(QByteArray("import QtQuick\nimport Velmorin\nToastView { message: \"m\"; kind: \"") +
             c.kind + "\" }");
    auto* background = find(toast.get(), "toastBackground");
    ASSERT_TRUE(background);
    const QColor colour = background->property("color").value<QColor>();
    if (*c.background) {
      EXPECT_EQ(colour, QColor(QString::fromLatin1(c.background)));
      EXPECT_EQ(toast->property("textColor").value<QColor>(), QColor(Qt::white));
    } else {
      EXPECT_NE(colour.name(), QStringLiteral("#c62828"));
      EXPECT_NE(toast->property("textColor").value<QColor>(), QColor(Qt::white));
    }
  }
}

// A field's label stays above its text once it holds some; buttons keep their texts' case.
TEST_F(UiCommonViewsQml, FieldLabelsStayAndButtonsKeepTheirCase) {
  auto window = load(R"(import QtQuick
import QtQuick.Controls
import Velmorin
ThemedWindow {
    width: 400; height: 300; visible: true
    Column {
        OutlinedTextField { objectName: "field"; labelStays: true; placeholderText: "Current password" }
        Button { objectName: "button"; text: "Sign in" }
        Dialog { objectName: "dialog"; visible: true; footer: DialogButtonBox { Button { objectName: "dialogButton"; text: "Cancel" } } }
    }
})");
  auto* field = find<QQuickItem>(window.get(), "field");
  ASSERT_TRUE(field);
  auto* label = find<QQuickItem>(field, "stayingLabel");
  ASSERT_TRUE(label);
  EXPECT_FALSE(label->isVisible());
  field->setProperty("text", QStringLiteral("secret"));
  EXPECT_TRUE(label->isVisible());
  EXPECT_EQ(label->property("text").toString(), QStringLiteral("Current password"));
  EXPECT_GT(field->property("topPadding").toReal(), label->y() + label->height() - 1);
  for (const char* name : {"button", "dialogButton"}) {
    SCOPED_TRACE(name);
    auto* button = find(window.get(), name);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->property("font").value<QFont>().capitalization(), QFont::MixedCase);
  }
}

// In a narrow window the title is shortened and every action stays inside the bar; in a
// right-to-left layout the title keeps its distance from the rail on the right.
TEST_F(UiCommonViewsQml, TheAppBarKeepsItsActionsInNarrowWindowsAndItsTitleOffTheRail) {
  for (const bool mirrored : {false, true}) {
    SCOPED_TRACE(mirrored);
    auto item = load(QByteArray(R"(import QtQuick
import QtQuick.Controls
import Velmorin
Item {
    width: 368; height: 100
    LayoutMirroring.enabled: )") +
                     (mirrored ? "true" : "false") + R"(
    LayoutMirroring.childrenInherit: true
    NestedAppBar {
        objectName: "bar"; width: parent.width; title: "VelmorinVPN Development"
        titleTrailing: Component { Label { text: "1.0.0 build 1" } }
        ToolButton { text: "a"; implicitWidth: 48 }
        ToolButton { text: "b"; implicitWidth: 48 }
        ToolButton { text: "c"; implicitWidth: 48 }
        ToolButton { objectName: "last"; text: "d"; implicitWidth: 48 }
    }
})");
    auto* bar = find<QQuickItem>(item.get(), "bar");
    auto* actions = find<QQuickItem>(item.get(), "appBarActions");
    auto* title = find<QQuickItem>(item.get(), "appBarTitle");
    ASSERT_TRUE(bar && actions && title);
    const QRectF shown =
        actions->mapRectToItem(bar, QRectF(0, 0, actions->width(), actions->height()));
    EXPECT_GE(shown.left(), 0);
    EXPECT_LE(shown.right(), bar->width() + 0.5);
    EXPECT_GE(actions->width(), 4 * 48 - 0.5);
    const QRectF titleRect =
        title->mapRectToItem(bar, QRectF(0, 0, title->width(), title->height()));
    if (mirrored)
      EXPECT_LE(titleRect.right(), bar->width() - 16 + 0.5);
    else
      EXPECT_GE(titleRect.left(), 16 - 0.5);
  }
}

// With room enough, the title is shown whole, in either direction and whatever its width in
// fractions of a pixel (the home page's "VelmorinV…" at the start size).
TEST_F(UiCommonViewsQml, TheAppBarShowsItsTitleWholeWhenThereIsRoom) {
  for (const char* title : {"VelmorinVPN", "Home", "فيلمورين", "Настройки", "VelmorinVPN Beta"}) {
    for (const bool mirrored : {false, true}) {
      SCOPED_TRACE(std::string(title) + (mirrored ? " mirrored" : ""));
      auto item = load(QByteArray(R"(import QtQuick
import QtQuick.Controls
import Velmorin
Item {
    width: 611; height: 100
    LayoutMirroring.enabled: )") +
                       (mirrored ? "true" : "false") + R"(
    LayoutMirroring.childrenInherit: true
    NestedAppBar {
        objectName: "bar"; width: parent.width; title: ")" +
                       title + R"("
        titleTrailing: Component { Label { text: "1.0.0" } }
        ToolButton { text: "a"; implicitWidth: 48 }
        ToolButton { text: "b"; implicitWidth: 48 }
        ToolButton { text: "c"; implicitWidth: 48 }
    }
})");
      auto* label = find<QQuickItem>(item.get(), "appBarTitle");
      ASSERT_TRUE(label);
      EXPECT_FALSE(label->property("truncated").toBool())
          << label->width() << " < " << label->implicitWidth();
    }
  }
}

TEST_F(UiCommonViewsQml, DialogActionsReadAtLeast4_5To1InEveryTheme) {
  auto window = load(R"(import QtQuick
import QtQuick.Controls
import Velmorin
ThemedWindow {
    width: 600; height: 700; visible: true
    function setMode(mode) { Theme.setMode(mode) }
    // A dialog made after the theme changed, as the pages make theirs.
    Component { id: later; TwoButtonDialog { title: "Later"; message: "m"; dismissText: "Close"
                                             acceptText: "OK"; visible: true } }
    function makeLater() { return later.createObject(Overlay.overlay, { objectName: "later" }) }
    TwoButtonDialog { objectName: "question"; title: "Reset all settings?"; message: "m"
                      dismissText: "Cancel"; acceptText: "Reset"; visible: true }
    TwoButtonDialog { objectName: "destructive"; destructive: true; title: "Clear?"; message: "m"
                      dismissText: "Cancel"; acceptText: "Clear"; visible: true }
    Dialog { objectName: "settingsDialog"; visible: true
             background: Rectangle { color: Theme.colors.surfaceContainerHigh }
             footer: SettingsDialogButtons {} }
})");
  ASSERT_TRUE(window);
  struct Action {
    const char* dialog;
    const char* button;
  };
  const Action actions[] = {{"question", "dismissButton"},
                            {"question", "acceptButton"},
                            {"destructive", "dismissButton"},
                            {"destructive", "acceptButton"},
                            {"settingsDialog", "dialogOkButton"},
                            {"settingsDialog", "dialogCancelButton"},
                            {"settingsDialog", "dialogResetButton"},
                            {"later", "dismissButton"},
                            {"later", "acceptButton"}};
  for (const char* mode : {"light", "dark", "black", "light"}) {
    QMetaObject::invokeMethod(window.get(), "setMode", Q_ARG(QVariant, QString::fromLatin1(mode)));
    QCoreApplication::processEvents();
    if (QObject* old = find(window.get(), "later")) delete old;
    QMetaObject::invokeMethod(window.get(), "makeLater");
    QCoreApplication::processEvents();
    for (const Action& a : actions) {
      SCOPED_TRACE(std::string(mode) + " " + a.dialog + " " + a.button);
      QObject* dialog = find(window.get(), a.dialog);
      ASSERT_TRUE(dialog);
      auto* button = find<QQuickItem>(
          dialog->property("contentItem").value<QQuickItem*>()->parentItem(), a.button);
      ASSERT_TRUE(button);
      const QColor dialogColour =
          dialog->property("background").value<QQuickItem*>()->property("color").value<QColor>();
      const QColor fill =
          button->property("background").value<QQuickItem*>()->property("color").value<QColor>();
      const QColor behindText = test::drawnOver(fill, dialogColour);
      const QColor text =
          button->property("contentItem").value<QQuickItem*>()->property("color").value<QColor>();
      EXPECT_GE(test::contrastRatio(test::drawnOver(text, behindText), behindText), 4.5)
          << text.name(QColor::HexArgb).toStdString() << " on " << behindText.name().toStdString();
    }
  }
}

// Each control counts its activations in `hits`; the field counts its own Return.
constexpr char kKeyboardWindow[] = R"(
import QtQuick
import QtQuick.Controls
ApplicationWindow {
    width: 300; height: 400; visible: true
    Column {
        Button { objectName: "button"; property int hits: 0; text: "Go"; onClicked: hits++ }
        ItemDelegate { objectName: "row"; property int hits: 0; text: "Row"
                       focusPolicy: Qt.StrongFocus; onClicked: hits++ }
        Switch { objectName: "switch"; property int hits: 0; onToggled: hits++ }
        TabButton { objectName: "tab"; property int hits: 0; text: "Tab"; onClicked: hits++ }
        Switch { objectName: "ctrlSwitch"; property int hits: 0; property int ctrl: 0
                 onToggled: hits++
                 Keys.onPressed: event => { if (event.key === Qt.Key_Return) ctrl++ } }
        TextField { objectName: "field"; property int hits: 0; Keys.onReturnPressed: hits++ }
    }
}
)";

TEST(UiCommonKeyboard, EnterAndSpaceActivateEveryButtonAndRowOnce) {
  KeyboardActivation activation;
  qApp->installEventFilter(&activation);
  QQmlApplicationEngine engine;
  engine.loadData(kKeyboardWindow);
  ASSERT_EQ(engine.rootObjects().size(), 1);
  auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
  ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window));
  const auto hits = [&](const char* name) {
    return window->findChild<QQuickItem*>(name)->property("hits").toInt();
  };
  const auto press = [&](const char* name, Qt::Key key, Qt::KeyboardModifiers mods = {}) {
    window->findChild<QQuickItem*>(name)->forceActiveFocus();
    QTest::keyClick(window, key, mods);
  };

  for (const char* name : {"button", "row", "switch", "tab"}) {
    press(name, Qt::Key_Return);
    EXPECT_EQ(hits(name), 1) << name;
    press(name, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(hits(name), 2) << name;
    press(name, Qt::Key_Space);
    EXPECT_EQ(hits(name), 3) << name;
  }
  // Enter with a modifier and Enter in a text field stay the control's own keys.
  press("ctrlSwitch", Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(hits("ctrlSwitch"), 0);
  EXPECT_EQ(window->findChild<QQuickItem*>("ctrlSwitch")->property("ctrl").toInt(), 1);
  press("field", Qt::Key_Return);
  EXPECT_EQ(hits("field"), 1);
  qApp->removeEventFilter(&activation);
}

}  // namespace
}  // namespace velmorin
