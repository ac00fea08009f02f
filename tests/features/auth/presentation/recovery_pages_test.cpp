// The password recovery page (texts of failed requests, the view model against the local
// backend) and the e-mail-verified page (the user reloaded, the profile half a second later).

#include "core/appwrite/appwrite_error_text.h"
#include "core/appwrite/appwrite_exception.h"
#include "core/async/fire_and_forget.h"
#include "core/localization/translations.h"
#include "features/auth/presentation/auth_pages_fixture.h"
#include "features/auth/presentation/forgot_password_view_model.h"
#include "features/auth/utils/auth_form_checks.h"
#include "support/qml_page.h"
#include "support/wait.h"

#include <QPointer>

namespace velmorin {
namespace {

using namespace std::chrono_literals;
using test::kAuthEmail;
using test::kAuthPassword;

TEST(AuthPagesForm, RecoveryErrorMessages) {
  const auto t = Translations::build();
  const auto& texts = t->auth().forgotPassword();
  const auto backend = [](int code) {
    return AnyError::of(AppwriteException(code, QStringLiteral("refused")));
  };
  const AnyError network = AnyError::of(
      AppwriteException::transport(HttpErrorKind::connectionError, QStringLiteral("refused")));
  const AnyError other = AnyError::of(std::runtime_error("boom"));
  const struct {
    AnyError error;
    QString text;
    NotificationType type;
  } cases[] = {
      {backend(404), texts.userNotFound(), NotificationType::error},
      {backend(400), texts.invalidEmail(), NotificationType::error},
      {backend(429), texts.tooManyRequests(), NotificationType::error},
      {backend(500), appwriteErrorText(backend(500), *t), NotificationType::error},
      {network, appwriteErrorText(network, *t),
       NotificationType::error},  // a backend error without a status
      {other, appwriteErrorText(other, *t), NotificationType::info},
  };
  for (const auto& c : cases) {
    const FormMessage message = recoveryErrorMessage(c.error, *t);
    EXPECT_EQ(message.text, c.text) << c.error.toString().toStdString();
    EXPECT_EQ(message.type, c.type) << c.error.toString().toStdString();
  }
}

class AuthPagesRecovery : public test::AuthPagesFixture {
 protected:
  void SetUp() override {
    AuthPagesFixture::SetUp();
    auto router = container->read(routerProvider);
    router->go(QStringLiteral("/login"));
    fireAndForget(router->push(QStringLiteral("/forgot-password")));
    viewModel = attach(new ForgotPasswordViewModel());
  }
  void TearDown() override { delete viewModel.data(); }

  QPointer<ForgotPasswordViewModel> viewModel;
};

TEST_F(AuthPagesRecovery, RefusalsUnknownAddressAndSentLink) {
  const auto t = Translations::build();
  const auto& texts = t->auth().forgotPassword();
  const QString recoveryPath = QStringLiteral("/v1/account/recovery");
  viewModel->setEmail(QStringLiteral("   "));
  test::await(viewModel->handleRecovery());
  viewModel->setEmail(QStringLiteral("user+tag@velmorin.test"));
  test::await(viewModel->handleRecovery());
  viewModel->setEmail(QStringLiteral("user@velmorin.tests"));
  test::await(viewModel->handleRecovery());
  EXPECT_EQ(toasts(), (QStringList{QStringLiteral("info:") + texts.enterEmail(),
                                   QStringLiteral("warning:") + texts.invalidEmail(),
                                   QStringLiteral("warning:") + texts.invalidEmail()}));
  EXPECT_EQ(requestsTo("POST", recoveryPath), 0);

  // No account with this address: the page stays, the address in it.
  viewModel->setEmail(QStringLiteral("nobody@velmorin.test"));
  test::await(viewModel->handleRecovery());
  EXPECT_EQ(toasts().last(), QStringLiteral("error:") + texts.userNotFound());
  EXPECT_EQ(location(), QStringLiteral("/forgot-password"));
  EXPECT_FALSE(viewModel->loading());
  EXPECT_EQ(viewModel->email(), QStringLiteral("nobody@velmorin.test"));

  viewModel->setEmail(QStringLiteral("  ") + kAuthEmail + QStringLiteral(" "));
  test::await(viewModel->handleRecovery());
  EXPECT_EQ(toasts().last(), QStringLiteral("success:") + texts.successMsg());
  EXPECT_EQ(location(), QStringLiteral("/login"));  // back to the page below
  ASSERT_EQ(local.backend.mails().size(), 1);
  EXPECT_EQ(local.backend.mails().first().to, kAuthEmail);  // sent trimmed
  EXPECT_EQ(local.backend.mails().first().kind, QStringLiteral("recovery"));
}

TEST_F(AuthPagesRecovery, APageGoneDuringTheRequestShowsAndClosesNothing) {
  viewModel->setEmail(kAuthEmail);
  auto running = viewModel->handleRecovery();
  EXPECT_TRUE(viewModel->loading());
  delete viewModel.data();
  test::await(std::move(running));
  EXPECT_TRUE(toasts().isEmpty());
  EXPECT_EQ(location(), QStringLiteral("/forgot-password"));
  EXPECT_EQ(local.backend.mails().size(), 1);  // the request itself completed
}

class AuthPagesVerified : public test::AuthPagesFixture {
 protected:
  AuthPagesVerified() : AuthPagesFixture(/*fakeClock=*/true) {}

  static QString page() {
    return QStringLiteral("qrc:/Velmorin/features/auth/presentation/EmailVerifiedHandlerPage.qml");
  }
};

TEST_F(AuthPagesVerified, ReloadsTheUserThenOpensTheProfileAfterHalfASecond) {
  auto& currentUser = container->notifier(currentUserProvider);
  test::await(currentUser.login(kAuthEmail, kAuthPassword));
  test::await(currentUser.sendVerificationEmail());
  ASSERT_EQ(local.backend.mails().size(), 1);
  const peers::CapturedMail mail = local.backend.mails().first();
  // The public site confirms the address; the client learns of it only by reloading.
  test::await(
      container->read(appwriteAccountProvider)->updateVerification(mail.userId, mail.secret));
  test::drainEvents();  // the sign-in's own work in the background settles
  const int reads = requestsTo("GET", QStringLiteral("/v1/account"));

  container->read(routerProvider)->go(QStringLiteral("/app/auth/verified"));
  test::QmlPage shown(*container, page());
  ASSERT_TRUE(shown.isLoaded());
  EXPECT_TRUE(
      test::waitUntil([&] { return requestsTo("GET", QStringLiteral("/v1/account")) > reads; }));
  EXPECT_TRUE(test::waitUntil([&] { return user() && user()->emailVerification; }));
  clock.advance(499ms);
  EXPECT_EQ(location(), QStringLiteral("/app/auth/verified"));
  clock.advance(1ms);
  EXPECT_EQ(location(), QStringLiteral("/profile"));
  shown.close();
  EXPECT_TRUE(shown.warnings().isEmpty()) << shown.warnings().join('\n').toStdString();
}

TEST_F(AuthPagesVerified, SignedOutStillMovesOnAndALeftPageDoesNot) {
  container->read(routerProvider)->go(QStringLiteral("/app/auth/verified"));
  {
    test::QmlPage left(*container, page());
    test::drainEvents();
    left.close();  // within the half second
  }
  clock.advance(1000ms);
  EXPECT_EQ(location(), QStringLiteral("/app/auth/verified"));

  test::QmlPage shown(*container, page());
  test::drainEvents();
  clock.advance(500ms);
  EXPECT_EQ(location(), QStringLiteral("/profile"));
  EXPECT_FALSE(user());
  shown.close();
}

}  // namespace
}  // namespace velmorin
