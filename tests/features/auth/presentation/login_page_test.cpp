// The sign-in page: the form checks, the texts of failed sign-ins, and the view model signing in
// against the local backend (messages, navigation, a page gone during the sign-in).

#include "core/appwrite/appwrite_error_text.h"
#include "core/appwrite/appwrite_exception.h"
#include "core/localization/app_locale.h"
#include "core/localization/current_translations.h"
#include "core/localization/translations.h"
#include "features/auth/presentation/auth_pages_fixture.h"
#include "features/auth/presentation/login_view_model.h"
#include "features/auth/utils/auth_form_checks.h"
#include "support/qml_page.h"
#include "support/wait.h"

#include <QPointer>
#include <QQuickItem>

namespace velmorin {
namespace {

using test::await;

TEST(AuthPagesForm, EmailPatternAndOrderOfChecks) {
  const struct {
    const char* email;
    bool valid;
  } emails[] = {
      {"user@velmorin.test", true},
      {"first.last-name_1@mail.example.co.uk", true},  // four labels
      {"user+tag@velmorin.test", false},
      {"usér@velmorin.test", false},
      {"user@vélmorin.test", false},
      {"user@velmorin.t", false},      // last label of one letter
      {"user@velmorin.tests", false},  // of five
      {"user@localhost", false},       // no dot
      {" user@velmorin.test", false},  // the page trims before the check
  };
  for (const auto& c : emails)
    EXPECT_EQ(isValidEmail(QString::fromUtf8(c.email)), c.valid) << c.email;

  const struct {
    const char* email;
    const char* password;
    LoginFormProblem problem;
  } forms[] = {
      {"", "short", LoginFormProblem::emptyField},  // only "fill in", not the password check
      {"user@velmorin.test", "", LoginFormProblem::emptyField},
      {"user", "12345678", LoginFormProblem::invalidEmail},
      {"user", "short", LoginFormProblem::invalidEmail},
      {"user@velmorin.test", "1234567", LoginFormProblem::shortPassword},
      {"user@velmorin.test", "12345678", LoginFormProblem::none},
      {"user@velmorin.test", "123456  ", LoginFormProblem::none},  // spaces count
  };
  for (const auto& c : forms)
    EXPECT_EQ(checkLoginForm(QString::fromUtf8(c.email), QString::fromUtf8(c.password)), c.problem)
        << c.email << " / " << c.password;
}

TEST(AuthPagesForm, SignInErrorTexts) {
  const auto t = Translations::build();
  const auto backend = [](int code, const char* message) {
    return AnyError::of(AppwriteException(code, QString::fromUtf8(message)));
  };
  const struct {
    AnyError error;
    QString text;
  } cases[] = {
      {backend(400, "Invalid `email` param"), t->auth().login().invalidEmail()},
      {backend(400, "Invalid `password` param: too short"), t->auth().login().weakPassword()},
      {backend(400, "Invalid `Email`"),
       t->auth().login().invalidRequest()},  // the test is case-sensitive
      {backend(401, "Invalid credentials"), t->auth().login().invalidCredentials()},
      {backend(429, "Rate limit"), t->auth().login().tooManyRequests()},
      {backend(500, "Server error"), appwriteErrorText(backend(500, "Server error"), *t)},
      {AnyError::of(std::runtime_error("boom")),
       appwriteErrorText(AnyError::of(std::runtime_error("boom")), *t)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(loginErrorText(c.error, *t), c.text) << c.error.toString().toStdString();
}

using test::kAuthEmail;
using test::kAuthPassword;
using test::typeText;

class AuthPagesLogin : public test::AuthPagesFixture {
 protected:
  void SetUp() override {
    AuthPagesFixture::SetUp();
    viewModel = attach(new LoginViewModel());
  }
  void TearDown() override { delete viewModel.data(); }

  QPointer<LoginViewModel> viewModel;
};

TEST_F(AuthPagesLogin, FailedThenSuccessfulSignIn) {
  const auto t = Translations::build();
  const auto& texts = t->auth().login();
  viewModel->setEmail(QStringLiteral("  ") + kAuthEmail + QStringLiteral(" "));
  viewModel->setPassword(QStringLiteral("wrong-password"));
  await(viewModel->handleLogin());
  EXPECT_EQ(toasts(), QStringList{QStringLiteral("error:") + texts.invalidCredentials()});
  EXPECT_FALSE(viewModel->loading());
  EXPECT_EQ(location(), QStringLiteral("/"));

  viewModel->setPassword(QStringLiteral("1234567"));
  await(viewModel->handleLogin());
  EXPECT_EQ(toasts().last(), QStringLiteral("warning:") + texts.passwordMin8());

  // The list is watched, as the selection and the home page watch it in the client: each
  // invalidation rebuilds it at once.
  auto watched = container->listen(serverListProvider, [](const auto&) {});
  await(container->future(serverListProvider));
  const int builds = serverListBuilds;
  viewModel->setPassword(kAuthPassword);
  await(viewModel->handleLogin());
  EXPECT_EQ(toasts().last(), QStringLiteral("success:") + texts.successMsg());
  EXPECT_EQ(location(), QStringLiteral("/profile"));
  EXPECT_EQ(serverListBuilds, builds + 1) << "a sign-in reloads the server list once";
  ASSERT_TRUE(*container->read(currentUserProvider).valueOrNull());
  EXPECT_EQ((*container->read(currentUserProvider).valueOrNull())->email,
            kAuthEmail);  // sent trimmed
}

TEST_F(AuthPagesLogin, APageGoneDuringTheSignInShowsAndOpensNothing) {
  viewModel->setEmail(kAuthEmail);
  viewModel->setPassword(kAuthPassword);
  auto running = viewModel->handleLogin();
  EXPECT_TRUE(viewModel->loading());
  delete viewModel.data();
  await(std::move(running));
  EXPECT_TRUE(toasts().isEmpty());
  EXPECT_EQ(location(), QStringLiteral("/"));
  EXPECT_TRUE(*container->read(currentUserProvider).valueOrNull());  // the sign-in itself completed
}

TEST_F(AuthPagesLogin, PageSendsASignedInUserOnAndWorksFromTheKeyboard) {
  {
    test::QmlPage page(*container,
                       QStringLiteral("qrc:/Velmorin/features/auth/presentation/LoginPage.qml"));
    ASSERT_TRUE(page.isLoaded());
    auto* email = page.find<QQuickItem>(QStringLiteral("emailField"));
    ASSERT_TRUE(email);
    EXPECT_TRUE(test::waitUntil([&] { return email->hasActiveFocus(); }));
    typeText(page.window(), kAuthEmail);
    QTest::keyClick(page.window(), Qt::Key_Return);  // on to the password
    typeText(page.window(), kAuthPassword);
    // Tab reaches the show-password button after the field; Space shows the password.
    auto* password = page.find<QQuickItem>(QStringLiteral("passwordField"));
    auto* eye = page.find<QQuickItem>(QStringLiteral("passwordFieldVisibility"));
    ASSERT_TRUE(password && eye);
    QTest::keyClick(page.window(), Qt::Key_Tab);
    EXPECT_TRUE(eye->hasActiveFocus());
    QTest::keyClick(page.window(), Qt::Key_Space);
    EXPECT_EQ(password->property("echoMode").toInt(), 0);  // TextInput.Normal
    QTest::keyClick(page.window(), Qt::Key_Backtab);
    ASSERT_TRUE(password->hasActiveFocus());
    QTest::keyClick(page.window(), Qt::Key_Select);  // as Enter: the narrow layout submits
    EXPECT_TRUE(test::waitUntil([&] { return location() == QStringLiteral("/profile"); }));
    page.close();
    EXPECT_TRUE(page.warnings().isEmpty()) << page.warnings().join('\n').toStdString();
  }

  // Opened again while signed in: on to the profile after the first frame.
  container->read(routerProvider)->go(QStringLiteral("/login"));
  test::QmlPage again(*container,
                      QStringLiteral("qrc:/Velmorin/features/auth/presentation/LoginPage.qml"));
  EXPECT_TRUE(test::waitUntil([&] { return location() == QStringLiteral("/profile"); }));
  again.close();
}

// The password starts on its label's side: in Arabic on the right (a Latin password would pull
// it left), also while shown; in English on the left.
TEST_F(AuthPagesLogin, ThePasswordStartsOnItsLabelsSide) {
  const struct {
    AppLocale locale;
    int side;
  } cases[] = {{AppLocale::ar, Qt::AlignRight}, {AppLocale::en, Qt::AlignLeft}};
  CurrentTranslations& current = CurrentTranslations::instance();
  const std::shared_ptr<const Translations> before = current.root();
  for (const auto& c : cases) {
    SCOPED_TRACE(languageCode(c.locale).toStdString());
    current.setRoot(buildTranslations(c.locale));
    test::QmlPage page(*container,
                       QStringLiteral("qrc:/Velmorin/features/auth/presentation/LoginPage.qml"));
    ASSERT_TRUE(page.isLoaded());
    auto* password = page.find<QQuickItem>(QStringLiteral("passwordField"));
    ASSERT_TRUE(password);
    password->setProperty("text", QStringLiteral("secret-pass-1"));
    EXPECT_EQ(password->property("effectiveHorizontalAlignment").toInt(), c.side);
    ASSERT_TRUE(page.click(QStringLiteral("passwordFieldVisibility")));
    EXPECT_EQ(password->property("echoMode").toInt(), 0);  // TextInput.Normal
    EXPECT_EQ(password->property("effectiveHorizontalAlignment").toInt(), c.side);
    page.close();
    EXPECT_TRUE(page.warnings().isEmpty()) << page.warnings().join('\n').toStdString();
  }
  current.setRoot(before);
}

}  // namespace
}  // namespace velmorin
