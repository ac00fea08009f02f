// The sign-in page's TV view: the on-screen keyboard typing into the active field, its layouts
// (shortcuts, caps, symbols), signing in from it, and the remote's keys on the page.

#include "core/platform/tv_device.h"
#include "features/auth/presentation/auth_pages_fixture.h"
#include "features/auth/presentation/login_view_model.h"
#include "features/auth/presentation/tv_login_view_model.h"
#include "support/qml_page.h"
#include "support/wait.h"

#include <QPointer>
#include <QQuickItem>
#include <QSignalSpy>

namespace velmorin {
namespace {

using test::kAuthEmail;
using test::kAuthPassword;
using Field = TvLoginViewModel::TvField;

/// The faces (or the actions of keys without one) of a keyboard row.
QStringList facesOf(const QVariant& row) {
  QStringList faces;
  for (const QVariant& key : row.toList()) {
    const QVariantMap map = key.toMap();
    const QString face = map.value(QStringLiteral("face")).toString();
    faces << (face.isEmpty() ? map.value(QStringLiteral("action")).toString() : face);
  }
  return faces;
}

QVariantMap keyOf(const TvLoginViewModel& tv, const QString& face) {
  for (const QVariant& row : tv.rows())
    for (const QVariant& key : row.toList()) {
      const QVariantMap map = key.toMap();
      if (map.value(QStringLiteral("face")).toString() == face ||
          map.value(QStringLiteral("action")).toString() == face)
        return map;
    }
  ADD_FAILURE() << "no key " << face.toStdString();
  return {};
}

/// The item named `name` under `root` (Repeater delegates are reached through their parent items).
QQuickItem* findItem(QQuickItem* root, const QString& name) {
  if (root->objectName() == name) return root;
  for (QQuickItem* child : root->childItems())
    if (QQuickItem* found = findItem(child, name)) return found;
  return nullptr;
}

class AuthPagesTv : public test::AuthPagesFixture {
 protected:
  AuthPagesTv() : AuthPagesFixture(/*fakeClock=*/false, /*tvDevice=*/true) {}
  void SetUp() override {
    AuthPagesFixture::SetUp();
    form = attach(new LoginViewModel());
    EXPECT_TRUE(test::waitUntil([&] { return form->tvMode(); }));
    tv.setForm(form);
  }
  void TearDown() override { delete form.data(); }

  void type(const QString& faces) {
    for (const QChar c : faces) tv.press(keyOf(tv, QString(c)));
  }

  QPointer<LoginViewModel> form;
  TvLoginViewModel tv;
};

TEST_F(AuthPagesTv, KeyboardLayoutsFollowFieldCapsAndSymbols) {
  const QVariantList emailRows = tv.rows();
  ASSERT_EQ(emailRows.size(), 6);
  EXPECT_EQ(facesOf(emailRows[0]).mid(3),
            (QStringList{QStringLiteral(".com"), QStringLiteral(".ru")}));
  EXPECT_EQ(facesOf(emailRows[0]).size(), 5);
  EXPECT_EQ(facesOf(emailRows[1]).join(QString()), QStringLiteral("1234567890"));
  EXPECT_EQ(facesOf(emailRows[4]).join(QString()), QStringLiteral("zxcvbnm@._"));
  EXPECT_EQ(
      facesOf(emailRows[5]),
      (QStringList{QStringLiteral("shift"), QStringLiteral("#+="), QStringLiteral("backspace"),
                   QStringLiteral("clear"), QStringLiteral("submit")}));  // no eye for the e-mail

  tv.press(keyOf(tv, QStringLiteral("shift")));
  EXPECT_EQ(facesOf(tv.rows()[3]).join(QString()), QStringLiteral("ASDFGHJKL-"));
  tv.press(keyOf(tv, QStringLiteral("#+=")));  // symbols win over caps
  EXPECT_EQ(facesOf(tv.rows()[2]).join(QString()), QStringLiteral("!@#$%^&*()"));
  EXPECT_EQ(facesOf(tv.rows()[4]).join(QString()), QStringLiteral("'\",.?/\\|~`"));
  EXPECT_TRUE(keyOf(tv, QStringLiteral("abc")).value(QStringLiteral("highlighted")).toBool());
  tv.press(keyOf(tv, QStringLiteral("abc")));
  EXPECT_EQ(facesOf(tv.rows()[2]).join(QString()), QStringLiteral("QWERTYUIOP"));

  // The password: no shortcuts, an eye key; caps stays on across the switch.
  tv.activatePassword();
  ASSERT_EQ(tv.rows().size(), 5);
  EXPECT_EQ(facesOf(tv.rows()[1]).join(QString()), QStringLiteral("QWERTYUIOP"));
  EXPECT_TRUE(facesOf(tv.rows()[4]).contains(QStringLiteral("eye")));
}

TEST_F(AuthPagesTv, TypingGoesToTheActiveFieldAndSubmitMovesOnBeforeSigningIn) {
  type(QStringLiteral("user"));
  tv.press(keyOf(tv, QStringLiteral("@velmorin.test")));
  EXPECT_EQ(form->email(), kAuthEmail);
  tv.press(keyOf(tv, QStringLiteral("backspace")));
  EXPECT_EQ(form->email(), QStringLiteral("user@velmorin.tes"));
  tv.press(keyOf(tv, QStringLiteral("clear")));
  tv.press(keyOf(tv, QStringLiteral("backspace")));  // on an empty field: nothing
  EXPECT_TRUE(form->email().isEmpty());

  // Submit with the e-mail active only moves on, even with the e-mail empty.
  tv.press(keyOf(tv, QStringLiteral("submit")));
  EXPECT_EQ(tv.activeField(), Field::password);
  EXPECT_TRUE(toasts().isEmpty());
  type(QStringLiteral("abc"));
  EXPECT_EQ(form->password(), QStringLiteral("abc"));
  EXPECT_EQ(tv.passwordText(), QStringLiteral("•••"));
  tv.press(keyOf(tv, QStringLiteral("eye")));
  EXPECT_EQ(tv.passwordText(), QStringLiteral("abc"));
  EXPECT_TRUE(form->email().isEmpty());

  // Submit with the password active is the page's sign-in, with its checks and no focus moves.
  QSignalSpy focusMoves(form.data(), &LoginViewModel::emailFocusRequested);
  form->setEmail(QStringLiteral("user"));
  tv.press(keyOf(tv, QStringLiteral("submit")));
  EXPECT_TRUE(test::waitUntil([&] { return !toasts().isEmpty(); }));
  EXPECT_EQ(toasts().last().section(QLatin1Char(':'), 0, 0), QStringLiteral("warning"));
  EXPECT_EQ(focusMoves.count(), 0);
}

TEST_F(AuthPagesTv, WhileSigningInOnlyTheEyeWorks) {
  form->setEmail(kAuthEmail);
  tv.activatePassword();
  form->setPassword(kAuthPassword);
  tv.press(keyOf(tv, QStringLiteral("submit")));
  ASSERT_TRUE(form->loading());
  for (const char* key : {"a", "backspace", "clear", "submit"})
    tv.press(keyOf(tv, QString::fromLatin1(key)));
  EXPECT_EQ(form->password(), kAuthPassword);
  EXPECT_EQ(tv.activeField(), Field::password);
  tv.press(keyOf(tv, QStringLiteral("eye")));
  EXPECT_TRUE(form->passwordVisible());
  EXPECT_TRUE(test::waitUntil([&] { return location() == QStringLiteral("/profile"); }));
}

TEST_F(AuthPagesTv, PageShowsTheViewAndTheRemoteMovesAndTypes) {
  test::QmlPage page(*container,
                     QStringLiteral("qrc:/Velmorin/features/auth/presentation/LoginPage.qml"),
                     {1280, 720});
  ASSERT_TRUE(page.isLoaded());
  ASSERT_TRUE(test::waitUntil([&] {
    auto* view = page.find<QQuickItem>(QStringLiteral("tvLoginView"));
    return view && view->isVisible();
  }));
  EXPECT_FALSE(page.find<QQuickItem>(QStringLiteral("emailField")) &&
               page.find<QQuickItem>(QStringLiteral("emailField"))->isVisible());
  auto* one = findItem(page.window()->contentItem(), QStringLiteral("tvKey_1"));
  ASSERT_TRUE(one);
  EXPECT_TRUE(test::waitUntil([&] { return one->hasActiveFocus(); }));
  QTest::keyClick(page.window(), Qt::Key_Right);
  QTest::keyClick(page.window(), Qt::Key_Select);
  QTest::keyClick(page.window(), Qt::Key_Down);  // "2" -> "w"
  QTest::keyClick(page.window(), Qt::Key_Return);
  auto* pageForm = page.find<LoginViewModel>(QStringLiteral("loginViewModel"));
  ASSERT_TRUE(pageForm);
  EXPECT_EQ(pageForm->email(), QStringLiteral("2w"));
  page.close();
  EXPECT_TRUE(page.warnings().isEmpty()) << page.warnings().join('\n').toStdString();
}

}  // namespace
}  // namespace velmorin
