#include "devtools/presentation/account_dialogs_preview.h"

#include "core/app_info/app_info_provider.h"
#include "core/appwrite/appwrite_exception.h"
#include "core/async/fire_and_forget.h"
#include "core/auth/current_user.h"
#include "core/auth/device_sessions.h"
#include "core/localization/locale_preferences.h"
#include "core/localization/translations.h"
#include "core/state/clock_provider.h"
#include "core/state/presentation/view_model.h"
#include "core/theme/system_appearance.h"
#include "core/theme/theme_controller.h"
#include "core/theme/theme_preferences.h"
#include "features/server/notifier/server_list.h"
#include "features/subscription/notifier/user_subscription.h"
#include "utils/uri_utils.h"

#include <QQmlApplicationEngine>

namespace velmorin {

namespace {

const QString kSamplePassword = QStringLiteral("sample-pass-1");

AppwriteUser sampleUser() {
  AppwriteUser user;
  user.id = QStringLiteral("preview-user");
  user.email = QStringLiteral("free@velmorin.test");
  user.name = QStringLiteral("Free Sample");
  user.registration = QStringLiteral("2024-01-31T23:30:00.000+00:00");
  return user;
}

class PreviewUser final : public CurrentUser {
 public:
  QCoro::Task<std::optional<AppwriteUser>> build() override { co_return sampleUser(); }
  QCoro::Task<> updateName(QString name) override {
    AppwriteUser user = current();
    user.name = name;
    setState(AsyncValue<std::optional<AppwriteUser>>::data(user));
    co_return;
  }
  QCoro::Task<> updatePassword(QString, QString oldPassword) override {
    if (oldPassword != kSamplePassword) throw invalidCredentials();
    co_return;
  }
  QCoro::Task<> updateEmail(QString email, QString password) override {
    if (password != kSamplePassword) throw invalidCredentials();
    AppwriteUser user = current();
    user.email = email;
    user.emailVerification = false;
    setState(AsyncValue<std::optional<AppwriteUser>>::data(user));
    co_return;
  }
  QCoro::Task<> sendVerificationEmail() override { co_return; }

 private:
  AppwriteUser current() const {
    const auto* value = state().valueOrNull();
    return value && *value ? **value : sampleUser();
  }
  static AppwriteException invalidCredentials() {
    return AppwriteException(
        QStringLiteral("Invalid credentials. Please check the email and password."),
        QStringLiteral("user_invalid_credentials"), 401);
  }
};

class PreviewSubscription final : public UserSubscription {
 public:
  QCoro::Task<std::optional<SubscriptionRecord>> build() override { co_return std::nullopt; }
  QCoro::Task<> refreshSubscription() override { co_await Clock::system().sleep(Millis(600)); }
  QCoro::Task<std::optional<QString>> initiateSubscription(QString planId, QString) override {
    co_await Clock::system().sleep(Millis(400));
    if (planId == QLatin1String("unknown")) throw PaymentError("Unknown plan");
    co_return QStringLiteral("http://127.0.0.1:18443/pay/preview-payment-0123456789abcdef");
  }
};

QCoro::Task<QList<Plan>> samplePlans(Ref) {
  co_await Clock::system().sleep(Millis(300));
  co_return QList<Plan>{
      {QStringLiteral("plan_free"), QStringLiteral("Free"), 0, QStringLiteral("RUB")},
      {QStringLiteral("month"), QStringLiteral("1 month"), 199, QStringLiteral("RUB")},
      {QStringLiteral("half_year"), QStringLiteral("6 months"), 999.9, QStringLiteral("RUB")},
      {QStringLiteral("year"), QStringLiteral("12 months"), 1990, QStringLiteral("RUB")}};
}

// Three devices, this one first; revoking ends any but this one.
class PreviewSessions final : public UserSessions {
 public:
  QCoro::Task<QList<AppwriteSession>> build() override {
    co_await Clock::system().sleep(Millis(200));
    co_return QList<AppwriteSession>(sessions_);  // a copy: co_return moves from a member
  }
  QCoro::Task<bool> revokeSession(QString sessionId) override {
    sessions_.removeIf([&](const AppwriteSession& s) { return s.id == sessionId && !s.current; });
    co_return false;
  }
  QCoro::Task<> revokeAllSessions() override {
    throw AppwriteException(QStringLiteral("The preview keeps its sessions."),
                            QStringLiteral("general_unauthorized_scope"), 401);
  }

 private:
  static AppwriteSession session(const char* id, bool current, const char* os,
                                 const char* osVersion, const char* client, const char* brand,
                                 const char* model, const char* country, int minutesAgo) {
    AppwriteSession s;
    s.id = QLatin1String(id);
    s.current = current;
    s.osName = QLatin1String(os);
    s.osVersion = QLatin1String(osVersion);
    s.clientName = QLatin1String(client);
    s.clientVersion = QStringLiteral("1.0.0");
    s.deviceBrand = QLatin1String(brand);
    s.deviceModel = QLatin1String(model);
    s.ip = QStringLiteral("198.51.100.%1").arg(minutesAgo % 250);
    s.countryName = QLatin1String(country);
    s.updatedAt =
        QDateTime::currentDateTimeUtc().addSecs(-60LL * minutesAgo).toString(Qt::ISODateWithMs);
    return s;
  }
  QList<AppwriteSession> sessions_{
      session("this", true, "Linux", "", "VelmorinVPN", "", "", "Germany", 0),
      session("phone", false, "Android", "14", "VelmorinVPN", "Samsung", "SM-S918B", "France", 95),
      session("laptop", false, "Windows", "11", "Edge (Windows NT 10.0; Win64; x64)", "", "", "",
              12000)};
};

// Links are only logged: the preview opens nothing.
class LoggingOpener final : public UrlOpener {
 public:
  bool canOpen(const QUrl&) const override { return true; }
  bool open(const QUrl&) override { return true; }
};

struct PreviewState : QObject {
  ProviderContainer container{{
      environmentProvider.overrideWithValue(Environment::prod),
      translationsProvider.overrideWithValue(Translations::build()),
      currentUserProvider.overrideWith([] { return std::make_shared<PreviewUser>(); }),
      userSubscriptionProvider.overrideWith([] { return std::make_shared<PreviewSubscription>(); }),
      availablePlansProvider.overrideWith(samplePlans),
      userSessionsProvider.overrideWith([] { return std::make_shared<PreviewSessions>(); }),
      serverListProvider.overrideWith([](Ref) {
        auto servers = StreamController<QList<ServerEntity>>::behavior({});
        return servers.stream();
      }),
  }};
  DesktopAppearance appearance;
  ThemeController controller{nullptr, appearance};
  LoggingOpener opener;
  ~PreviewState() override { UriUtils::setOpener(nullptr); }
};

}  // namespace

bool showAccountDialogsPreview(QQmlApplicationEngine& engine, const QString& options) {
  const QString dialog = options.section(QLatin1Char(':'), 0, 0);
  const QString theme = options.section(QLatin1Char(':'), 1, 1);
  auto* state = new PreviewState;
  state->setParent(&engine);
  UriUtils::setOpener(&state->opener);
  installProviderContainer(engine, state->container);
  ThemeController::setShared(&state->controller);
  if (theme == QLatin1String("light") || theme == QLatin1String("dark") ||
      theme == QLatin1String("black"))
    fireAndForget(state->controller.changeMode(appThemeModeFromName(theme)));
  engine.setInitialProperties(
      {{QStringLiteral("dialog"), dialog.isEmpty() ? QStringLiteral("plans") : dialog}});
  engine.load(
      QUrl(QStringLiteral("qrc:/VelmorinPreview/devtools/presentation/AccountDialogsPreview.qml")));
  return !engine.rootObjects().isEmpty();
}

}  // namespace velmorin
