// The sign-in page: the form checks, the texts of failed sign-ins, and the view model signing in
// against the local backend (messages, navigation, a page gone during the sign-in).

#include "build_settings.h"
#include "core/appwrite/appwrite_error_text.h"
#include "core/appwrite/appwrite_exception.h"
#include "core/appwrite/cookie_storage.h"
#include "core/auth/current_user.h"
#include "core/localization/translations.h"
#include "core/preferences/shared_preferences.h"
#include "core/router/router_provider.h"
#include "core/storage/secure_storage.h"
#include "core/storage/secure_storage_provider.h"
#include "core/widget/view_context.h"
#include "features/auth/model/auth_form_checks.h"
#include "features/auth/presentation/login_view_model.h"
#include "features/server/notifier/server_list.h"
#include "support/await_task.h"
#include "support/local_backend.h"
#include "support/qml_page.h"

#include <QPointer>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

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
  for (const auto& c : emails) EXPECT_EQ(isValidEmail(QString::fromUtf8(c.email)), c.valid) << c.email;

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
      {backend(400, "Invalid `Email`"), t->auth().login().invalidRequest()},  // the test is case-sensitive
      {backend(401, "Invalid credentials"), t->auth().login().invalidCredentials()},
      {backend(429, "Rate limit"), t->auth().login().tooManyRequests()},
      {backend(500, "Server error"), appwriteErrorText(backend(500, "Server error"), *t)},
      {AnyError::of(std::runtime_error("boom")), appwriteErrorText(AnyError::of(std::runtime_error("boom")), *t)},
  };
  for (const auto& c : cases) EXPECT_EQ(loginErrorText(c.error, *t), c.text) << c.error.toString().toStdString();
}

const QString kEmail = QStringLiteral("user@velmorin.test");

void typeText(QWindow* window, const QString& text) {
  for (const QChar c : text) QTest::keyClick(window, c.toLatin1());
}
const QString kPassword = QStringLiteral("correct-horse-1");

class AuthPagesLogin : public ::testing::Test {
 protected:
  void SetUp() override {
    local.backend.addUser(kEmail, kPassword, QStringLiteral("Sample"));
    const QString folder = dir.path();
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        sharedPreferencesProvider.overrideWith([folder](Ref) { return loadSharedPreferences(folder); }),
        secureStorageProvider.overrideWithValue(std::make_shared<SecureStorage>(
            folder + QStringLiteral("/secure.bin"),
            DataProtector(folder + QStringLiteral("/k.key"), settings::kDpapiEntropy))),
        appwriteClientProvider.overrideWithValue(AppwriteClient(local.config(std::make_shared<MemoryCookieStorage>()))),
        routerProvider.overrideWith([](Ref&) { return std::make_shared<Router>(Router::Options{}); }),
        serverListProvider.overrideWith([this](Ref) {
          ++serverListBuilds;
          return StreamController<QList<ServerEntity>>::behavior({}).stream();
        })});
    await(container->future(sharedPreferencesProvider));
    routerSub = container->listen(routerProvider, [](const auto&) {});
    userSub = container->listen(currentUserProvider, [](const auto&) {});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !container->read(currentUserProvider).isLoading(); }, 10000));
    viewModel = new LoginViewModel();
    viewModel->setContext(&context);
    viewModel->attach(*container);
  }
  void TearDown() override { delete viewModel.data(); }

  QStringList toasts() const {
    QStringList texts;
    for (const ToastItem& item : context.toasts().toasts()) texts << toastKindName(item.kind) + QLatin1Char(':') + item.message;
    return texts;
  }
  QString location() { return container->read(routerProvider)->location(); }

  QTemporaryDir dir;
  test::LocalBackend local;
  ViewContext context;
  int serverListBuilds = 0;
  std::unique_ptr<ProviderContainer> container;
  ProviderSubscription routerSub;
  ProviderSubscription userSub;
  QPointer<LoginViewModel> viewModel;
};

TEST_F(AuthPagesLogin, FailedThenSuccessfulSignIn) {
  const auto t = Translations::build();
  const auto& texts = t->auth().login();
  viewModel->setEmail(QStringLiteral("  ") + kEmail + QStringLiteral(" "));
  viewModel->setPassword(QStringLiteral("wrong-password"));
  await(viewModel->handleLogin());
  EXPECT_EQ(toasts(), QStringList{QStringLiteral("error:") + texts.invalidCredentials()});
  EXPECT_FALSE(viewModel->loading());
  EXPECT_EQ(location(), QStringLiteral("/"));

  viewModel->setPassword(QStringLiteral("1234567"));
  await(viewModel->handleLogin());
  EXPECT_EQ(toasts().last(), QStringLiteral("warning:") + texts.passwordMin8());

  const int builds = serverListBuilds;
  viewModel->setPassword(kPassword);
  await(viewModel->handleLogin());
  EXPECT_EQ(toasts().last(), QStringLiteral("success:") + texts.successMsg());
  EXPECT_EQ(location(), QStringLiteral("/profile"));
  EXPECT_GT(serverListBuilds, builds);
  ASSERT_TRUE(*container->read(currentUserProvider).valueOrNull());
  EXPECT_EQ((*container->read(currentUserProvider).valueOrNull())->email, kEmail);  // sent trimmed
}

TEST_F(AuthPagesLogin, APageGoneDuringTheSignInShowsAndOpensNothing) {
  viewModel->setEmail(kEmail);
  viewModel->setPassword(kPassword);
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
    test::QmlPage page(*container, QStringLiteral("qrc:/Velmorin/features/auth/presentation/LoginPage.qml"));
    ASSERT_TRUE(page.isLoaded());
    auto* email = page.find<QQuickItem>(QStringLiteral("emailField"));
    ASSERT_TRUE(email);
    EXPECT_TRUE(QTest::qWaitFor([&] { return email->hasActiveFocus(); }, 2000));
    typeText(page.window(), kEmail);
    QTest::keyClick(page.window(), Qt::Key_Return);  // on to the password
    typeText(page.window(), kPassword);
    QTest::keyClick(page.window(), Qt::Key_Return);  // the narrow layout submits
    EXPECT_TRUE(QTest::qWaitFor([&] { return location() == QStringLiteral("/profile"); }, 10000));
    page.close();
    EXPECT_TRUE(page.warnings().isEmpty()) << page.warnings().join('\n').toStdString();
  }

  // Opened again while signed in: on to the profile after the first frame.
  container->read(routerProvider)->go(QStringLiteral("/login"));
  test::QmlPage again(*container, QStringLiteral("qrc:/Velmorin/features/auth/presentation/LoginPage.qml"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return location() == QStringLiteral("/profile"); }, 2000));
  again.close();
}

}  // namespace
}  // namespace velmorin
