// The registration page: the blocked e-mail domains, the order of the form checks, and the view
// model registering against the local backend (messages, the wait before the profile, failures,
// a page gone during the registration).

#include "build_settings.h"
#include "core/appwrite/appwrite_error_text.h"
#include "core/localization/translations.h"
#include "features/auth/presentation/auth_pages_fixture.h"
#include "features/auth/presentation/register_view_model.h"
#include "features/auth/utils/auth_form_checks.h"
#include "features/auth/utils/blocked_email_domain.h"
#include "support/qml_page.h"
#include "support/wait.h"

#include <QPointer>
#include <QQuickItem>
#include <QUrl>

namespace velmorin {
namespace {

using namespace std::chrono_literals;
using test::kAuthEmail;
using test::kAuthPassword;

TEST(AuthPagesForm, BlockedEmailDomains) {
  const struct {
    const char* email;
    bool blocked;
  } cases[] = {
      {"me@gov.example", true},
      {"Me@GOV.Example  ", true},    // any case, spaces after it
      {"me@tax.gov.example", true},  // a sub-domain
      {"me@notgov.example", false},  // the same letters without a dot before them
      {"me@gov.example.org", false},
      {"nobody", false},  // no "@"
      {"me@", false},
      {"a@b@gov.example", true},       // the last "@" counts
      {"me@ИСПЫТАНИЕ.example", true},  // Unicode lower-casing
      {"me@xn--80akhbyknj4f.example", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isBlockedEmailDomain(QString::fromUtf8(c.email)), c.blocked) << c.email;

  // The list compares texts only: an internationalised entry stands in its ASCII form too.
  const QStringList entries =
      QString::fromUtf8(settings::kBlockedEmailDomains).split(QLatin1Char(','));
  EXPECT_EQ(entries.size(), 36);
  for (const QString& entry : entries) {
    EXPECT_EQ(entry, entry.toLower());
    const QString ascii = QString::fromLatin1(QUrl::toAce(entry));
    EXPECT_TRUE(entries.contains(ascii))
        << entry.toStdString() << " without " << ascii.toStdString();
  }
}

TEST(AuthPagesForm, RegistrationOrderOfChecks) {
  using P = RegisterFormProblem;
  const struct {
    const char *name, *email, *password, *repeated;
    P problem;
  } cases[] = {
      {"", "me@gov.example", "a", "b", P::emptyField},
      {"Ann", "me@velmorin.test", "12345678", "", P::emptyField},
      {"Ann", "me@gov.example", "12345678", "87654321", P::blockedEmailDomain},  // only the domain
      {"Ann", "me@gov.example", "short", "short", P::blockedEmailDomain},
      {"Ann", "me@velmorin.test", "12345678 ", "12345678",
       P::passwordsDiffer},  // trailing spaces count
      {"Ann", "me@velmorin.test", "1234567", "1234567", P::shortPassword},
      {"Ann", "nobody", "12345678", "12345678", P::none},  // no format check: the backend judges
  };
  for (const auto& c : cases)
    EXPECT_EQ(checkRegisterForm(QString::fromUtf8(c.name), QString::fromUtf8(c.email),
                                QString::fromUtf8(c.password), QString::fromUtf8(c.repeated)),
              c.problem)
        << c.name << " / " << c.email << " / " << c.password << " / " << c.repeated;
}

class AuthPagesRegister : public test::AuthPagesFixture {
 protected:
  AuthPagesRegister() : AuthPagesFixture(/*fakeClock=*/true) {}
  void SetUp() override {
    AuthPagesFixture::SetUp();
    viewModel = attach(new RegisterViewModel());
  }
  void TearDown() override { delete viewModel.data(); }

  void fill(const QString& name, const QString& email, const QString& password,
            const QString& repeated) {
    viewModel->setName(name);
    viewModel->setEmail(email);
    viewModel->setPassword(password);
    viewModel->setRepeatPassword(repeated);
  }

  QPointer<RegisterViewModel> viewModel;
};

TEST_F(AuthPagesRegister, RefusalsSendNothingAndAFailureEnablesTheForm) {
  const auto t = Translations::build();
  const auto& texts = t->auth().register_();
  fill(QStringLiteral("   "), QStringLiteral("new@velmorin.test"), QStringLiteral("12345678"),
       QStringLiteral("12345678"));
  test::await(viewModel->handleRegister());
  fill(QStringLiteral("New"), QStringLiteral("new@Gov.example "), QStringLiteral("12345678"),
       QStringLiteral("x"));
  test::await(viewModel->handleRegister());
  EXPECT_EQ(toasts(), (QStringList{QStringLiteral("info:") + texts.fillAllFields(),
                                   QStringLiteral("error:") + t->auth().blockedEmailDomain()}));
  EXPECT_EQ(viewModel->message(), t->auth().blockedEmailDomain());
  EXPECT_EQ(requestsTo("POST", QStringLiteral("/v1/account")), 0);

  // The address is taken: the backend's refusal, and the form is enabled again.
  fill(QStringLiteral("New"), kAuthEmail, QStringLiteral("12345678"), QStringLiteral("12345678"));
  auto running = viewModel->handleRegister();
  EXPECT_TRUE(viewModel->loading());
  test::await(std::move(running));
  ASSERT_EQ(toasts().size(), 3);
  EXPECT_TRUE(toasts().last().startsWith(QStringLiteral("error:")))
      << toasts().last().toStdString();
  EXPECT_EQ(requestsTo("POST", QStringLiteral("/v1/account")), 1);
  EXPECT_FALSE(viewModel->loading());
  EXPECT_EQ(location(), QStringLiteral("/"));
}

TEST_F(AuthPagesRegister, SuccessWaitsTwoSecondsWithTheFormDisabledThenOpensTheProfile) {
  const auto t = Translations::build();
  const auto& texts = t->auth().register_();
  fill(QStringLiteral("  New User "), QStringLiteral(" new@velmorin.test"),
       QStringLiteral("secret-pass "), QStringLiteral("secret-pass "));
  auto running = viewModel->handleRegister();
  ASSERT_TRUE(test::waitUntil([&] { return !toasts().isEmpty(); }));
  EXPECT_EQ(toasts(), QStringList{QStringLiteral("success:") + texts.successMsg() +
                                  QLatin1Char('\n') + texts.checkInboxMsg()});
  EXPECT_EQ(context.toasts().toasts().first().duration, 8000ms);
  ASSERT_TRUE(user());
  EXPECT_EQ(user()->name, QStringLiteral("New User"));
  EXPECT_EQ(user()->email, QStringLiteral("new@velmorin.test"));
  ASSERT_EQ(local.backend.mails().size(), 1);
  EXPECT_EQ(local.backend.mails().first().kind, QStringLiteral("verification"));

  clock.advance(1900ms);
  EXPECT_EQ(location(), QStringLiteral("/"));
  EXPECT_TRUE(viewModel->loading());
  clock.advance(100ms);
  test::await(std::move(running));
  EXPECT_EQ(location(), QStringLiteral("/profile"));
  EXPECT_TRUE(viewModel->loading());  // until the page goes
}

TEST_F(AuthPagesRegister, APageGoneDuringTheRegistrationShowsAndOpensNothing) {
  fill(QStringLiteral("New"), QStringLiteral("new@velmorin.test"), QStringLiteral("12345678"),
       QStringLiteral("12345678"));
  auto running = viewModel->handleRegister();
  delete viewModel.data();
  test::await(std::move(running));
  EXPECT_TRUE(toasts().isEmpty());
  clock.advance(3000ms);
  EXPECT_EQ(location(), QStringLiteral("/"));
  EXPECT_TRUE(user());  // the registration itself completed
}

TEST_F(AuthPagesRegister, PageWorksFromTheKeyboardAndItsMenuClearsTheFields) {
  test::QmlPage page(*container,
                     QStringLiteral("qrc:/Velmorin/features/auth/presentation/RegisterPage.qml"));
  ASSERT_TRUE(page.isLoaded());
  auto* name = page.find<QQuickItem>(QStringLiteral("nameField"));
  ASSERT_TRUE(name);
  EXPECT_TRUE(test::waitUntil([&] { return name->hasActiveFocus(); }));
  for (const QString& text : {QStringLiteral("Ann"), QStringLiteral("ann@velmorin.test"),
                              QStringLiteral("12345678"), QStringLiteral("12345678")}) {
    test::typeText(page.window(), text);
    QTest::keyClick(page.window(), Qt::Key_Return);  // on to the next field, then the button
  }
  auto* registerVm = page.find<RegisterViewModel>(QStringLiteral("registerViewModel"));
  ASSERT_TRUE(registerVm);
  EXPECT_EQ(registerVm->repeatPassword(), QStringLiteral("12345678"));
  EXPECT_TRUE(page.find<QQuickItem>(QStringLiteral("registerButton"))->hasActiveFocus());

  ASSERT_TRUE(page.click(QStringLiteral("registerMenuButton")));
  ASSERT_TRUE(test::waitUntil([&] {
    auto* item = page.find<QQuickItem>(QStringLiteral("clearAllFieldsItem"));
    return item && item->isVisible();
  }));
  ASSERT_TRUE(page.click(QStringLiteral("clearAllFieldsItem")));
  EXPECT_TRUE(registerVm->name().isEmpty());
  EXPECT_TRUE(registerVm->email().isEmpty());
  EXPECT_TRUE(registerVm->password().isEmpty());
  EXPECT_TRUE(registerVm->repeatPassword().isEmpty());
  EXPECT_TRUE(name->property("text").toString().isEmpty());
  page.close();
  EXPECT_TRUE(page.warnings().isEmpty()) << page.warnings().join('\n').toStdString();
}

}  // namespace
}  // namespace velmorin
