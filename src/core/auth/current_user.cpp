#include "core/auth/current_user.h"

#include "build_settings.h"
#include "core/async/fire_and_forget.h"
#include "core/auth/account_effects.h"
#include "core/auth/auth_notice.h"
#include "core/auth/device_sessions.h"
#include "core/localization/app_locale.h"
#include "core/localization/locale_preferences.h"
#include "core/logger/logger.h"
#include "core/storage/secure_storage_provider.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace velmorin {

namespace {

const QString kEndpointKey = QStringLiteral("last_active_endpoint");

QString defaultPublicSiteHost() { return QString::fromUtf8(settings::kPublicSiteHost); }

// The backend error's message, else the error's own text.
QString messageOf(const AnyError& error) {
  if (const auto* backend = error.as<AppwriteException>()) return backend->message();
  return error.toString();
}

}  // namespace

QString publicSiteHostOf(const QString& value) {
  QString host = value.trimmed();
  static const QRegularExpression scheme(QStringLiteral("^https?://"),
                                         QRegularExpression::CaseInsensitiveOption);
  host.remove(scheme);
  // Everything before the first "/" is the host; a path after it is not part of it.
  host = host.section(QLatin1Char('/'), 0, 0);
  return host;
}

QString accountMailUrl(const QString& host, const QString& path, const QString& origin) {
  QUrl url(QStringLiteral("https://") + host + path);
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("origin"), QString::fromUtf8(QUrl::toPercentEncoding(origin)));
  url.setQuery(query);
  return url.toString(QUrl::FullyEncoded);
}

QCoro::Task<std::optional<AppwriteUser>> CurrentUser::build() {
  ProviderContainer* container = &ref().container();
  auto self = shared_from_this();
  if (container->read(appwriteOfflineModeProvider)) {
    Logger::auth().info(QStringLiteral("Offline mode: skipping session restore."));
    co_return std::nullopt;
  }
  const auto account = container->read(appwriteAccountProvider);
  // Only a stored session can be refused; a signed-out start is answered 401 as well. (The
  // endpoint key tells nothing here: the backend connection writes it at every connect.)
  const bool hadSession = account->client().holdsSession();
  try {
    AppwriteUser user = co_await account->get();
    Logger::auth().info(QStringLiteral("Session successfully restored for: ") + user.email);
    startDeviceBinding();
    co_return user;
  } catch (const AppwriteException& e) {
    if (e.code() == 401) {
      if (hadSession) {
        Logger::auth().warning(
            QStringLiteral("Invalid session on startup (401). Forcing logout. Message: ") +
            e.message());
      } else {
        Logger::auth().info(QStringLiteral("No session to restore: signed out."));
      }
    } else {
      Logger::auth().error(QStringLiteral("Failed to get user on startup"), AnyError::current(),
                           StackTrace::current());
      throw;
    }
  } catch (...) {
    Logger::auth().error(QStringLiteral("An unexpected error occurred while fetching user"),
                         AnyError::current(), StackTrace::current());
    throw;
  }
  clearActiveEndpoint();
  co_return std::nullopt;
}

void CurrentUser::setLoading() { setState(State::loading().copyWithPrevious(state())); }

void CurrentUser::adoptSignedInUser(const AppwriteUser& user) {
  ProviderContainer* container = &ref().container();
  saveActiveEndpoint();
  setState(State::data(user));
  container->notifier(authNoticeProvider).clear();
  container->read(accountEffectsProvider)->reloadServerCatalogue(*container);
  startDeviceBinding();
}

void CurrentUser::setFailed() {
  setState(State::error(AnyError::current(), StackTrace::current()).copyWithPrevious(state()));
}

QCoro::Task<> CurrentUser::login(QString email, QString password) {
  auto self = shared_from_this();
  ProviderContainer* container = &ref().container();
  setLoading();
  try {
    co_await container->read(appwriteAccountProvider)->deleteSession(QStringLiteral("current"));
  } catch (...) {
    // No earlier session, or it is already gone.
  }
  try {
    co_await container->read(appwriteAccountProvider)->createEmailPasswordSession(email, password);
    AppwriteUser user = co_await container->read(appwriteAccountProvider)->get();
    adoptSignedInUser(user);
    Logger::auth().info(QStringLiteral("User logged in: ") + user.email);
  } catch (...) {
    setFailed();
    Logger::auth().error(QStringLiteral("Login failed"), AnyError::current(),
                         StackTrace::current());
    throw;
  }
}

QCoro::Task<> CurrentUser::registerUser(QString email, QString password, QString name) {
  auto self = shared_from_this();
  ProviderContainer* container = &ref().container();
  setLoading();
  try {
    co_await container->read(appwriteAccountProvider)
        ->create(QStringLiteral("unique()"), email, password, name);
    co_await container->read(appwriteAccountProvider)->createEmailPasswordSession(email, password);
    co_await sendVerificationEmail();
    AppwriteUser user = co_await container->read(appwriteAccountProvider)->get();
    adoptSignedInUser(user);
    Logger::auth().info(QStringLiteral("User registered and logged in: ") + user.email);
  } catch (...) {
    setFailed();
    Logger::auth().error(QStringLiteral("Registration failed"), AnyError::current(),
                         StackTrace::current());
    throw;
  }
}

QCoro::Task<> CurrentUser::disconnectVpn(QString failurePrefix) {
  ProviderContainer* container = &ref().container();
  try {
    const auto effects = container->read(accountEffectsProvider);
    co_await effects->disconnectVpn(*container);
  } catch (...) {
    Logger::auth().warning(failurePrefix + AnyError::current().toString());
  }
}

QCoro::Task<> CurrentUser::logout() {
  auto self = shared_from_this();
  ProviderContainer* container = &ref().container();
  setLoading();
  try {
    co_await disconnectVpn(QStringLiteral("Could not disconnect VPN on logout: "));
    try {
      co_await container->read(appwriteAccountProvider)->deleteSession(QStringLiteral("current"));
    } catch (...) {
      Logger::auth().warning(
          QStringLiteral("Could not delete session on logout (might be already invalid): ") +
          AnyError::current().toString());
    }
    clearActiveEndpoint();
    container->read(accountEffectsProvider)->reloadServerCatalogue(*container);
    Logger::auth().info(QStringLiteral("User logged out"));
    setState(State::data(std::nullopt));
  } catch (...) {
    setFailed();
  }
}

QCoro::Task<> CurrentUser::deleteAccount() {
  auto self = shared_from_this();
  ProviderContainer* container = &ref().container();
  setLoading();
  try {
    co_await disconnectVpn(QStringLiteral("Could not disconnect VPN on account deletion: "));
    const AppwriteExecution execution = co_await container->read(appwriteFunctionsProvider)
                                            ->createExecution(QStringLiteral("delete_account"));
    if (execution.status != QStringLiteral("completed") || execution.responseStatusCode >= 400)
      throw std::runtime_error(QStringLiteral("Account deletion failed: status=%1, code=%2")
                                   .arg(execution.status)
                                   .arg(execution.responseStatusCode)
                                   .toStdString());
    try {
      co_await container->read(appwriteAccountProvider)->deleteSession(QStringLiteral("current"));
    } catch (...) {
      // The backend ended the sessions with the user.
    }
    clearActiveEndpoint();
    container->read(accountEffectsProvider)->reloadServerCatalogue(*container);
    Logger::auth().info(QStringLiteral("Account deleted"));
    setState(State::data(std::nullopt));
  } catch (...) {
    setFailed();
  }
}

QCoro::Task<> CurrentUser::updateName(QString name) {
  auto self = shared_from_this();
  ProviderContainer* container = &ref().container();
  try {
    AppwriteUser user = co_await container->read(appwriteAccountProvider)->updateName(name);
    Logger::auth().info(QStringLiteral("User name updated: ") + name);
    setState(State::data(user));
  } catch (...) {
    setFailed();
  }
}

QCoro::Task<> CurrentUser::updatePassword(QString newPassword, QString oldPassword) {
  auto self = shared_from_this();
  ProviderContainer* container = &ref().container();
  try {
    AppwriteUser user =
        co_await container->read(appwriteAccountProvider)->updatePassword(newPassword, oldPassword);
    Logger::auth().info(QStringLiteral("User password updated"));
    setState(State::data(user));
  } catch (...) {
    setFailed();
    throw;
  }
}

QCoro::Task<> CurrentUser::updateEmail(QString email, QString password) {
  auto self = shared_from_this();
  ProviderContainer* container = &ref().container();
  try {
    AppwriteUser user =
        co_await container->read(appwriteAccountProvider)->updateEmail(email, password);
    setState(State::data(user));
    Logger::auth().info(QStringLiteral("User email updated: ") + user.email);
  } catch (...) {
    Logger::auth().error(QStringLiteral("Email update failed"), AnyError::current(),
                         StackTrace::current());
    throw;
  }
}

AppwriteClient CurrentUser::mailClient(bool lastProduced) {
  const AsyncValue<AppwriteClient> client = ref().container().read(appwriteClientProvider);
  if (const AppwriteClient* held = client.valueOrNull();
      held && (lastProduced || !client.hasError()))
    return *held;
  if (const AnyError* error = client.errorOrNull()) error->rethrow();
  throw std::logic_error("The backend client is still connecting");
}

QCoro::Task<> CurrentUser::sendVerificationEmail() {
  auto self = shared_from_this();
  ProviderContainer* container = &ref().container();
  try {
    const auto account = container->read(appwriteAccountProvider);
    AppwriteClient client = mailClient(false);
    const QString origin = client.endpoint();
    const QString host = co_await resolvePublicSiteHost();
    const QString locale = languageCode(container->read(localePreferencesProvider));
    client.setLocale(locale);
    const QString url = accountMailUrl(host, QStringLiteral("/auth/verify"), origin);
    Logger::auth().info(QStringLiteral("Sending verification email with dynamic URL: ") + url);
    co_await account->createVerification(url);
    const AppwriteUser* user =
        state().hasValue() && *state().valueOrNull() ? &**state().valueOrNull() : nullptr;
    Logger::auth().info(QStringLiteral("Verification email sent to ") +
                        (user ? user->email : QStringLiteral("null")) +
                        QStringLiteral(", public host: ") + host + QStringLiteral(", locale: ") +
                        locale);
  } catch (...) {
    Logger::auth().error(QStringLiteral("Error sending verification email: ") +
                         messageOf(AnyError::current()));
    throw;
  }
}

QCoro::Task<> CurrentUser::recoveryPassword(QString email) {
  auto self = shared_from_this();
  ProviderContainer* container = &ref().container();
  try {
    const auto account = container->read(appwriteAccountProvider);
    AppwriteClient client = mailClient(true);
    const QString origin = client.endpoint();
    const QString host = co_await resolvePublicSiteHost();
    const QString locale = languageCode(container->read(localePreferencesProvider));
    client.setLocale(locale);
    co_await account->createRecovery(
        email, accountMailUrl(host, QStringLiteral("/auth/password/reset-password.html"), origin));
    Logger::auth().info(QStringLiteral("Recovery email sent via node: ") + origin +
                        QStringLiteral(", public host: ") + host + QStringLiteral(", locale: ") +
                        locale);
  } catch (const AppwriteException& e) {
    Logger::auth().error(QStringLiteral("Recovery failed: ") + e.message());
    throw;
  }
}

QCoro::Task<QString> CurrentUser::resolvePublicSiteHost() {
  ProviderContainer* container = &ref().container();
  const QString fallback = defaultPublicSiteHost();
  if (container->read(appwriteOfflineModeProvider)) co_return fallback;
  QString host;
  try {
    const AppwriteDocument document =
        co_await container->read(appwriteDatabasesProvider)
            ->getDocument(QStringLiteral("velmorinvpn"), QStringLiteral("domains"),
                          QStringLiteral("www_service"));
    const QJsonValue value = document.data.value(QStringLiteral("host"));
    if (!value.isUndefined() && !value.isNull())
      host = publicSiteHostOf(value.isString() ? value.toString() : value.toVariant().toString());
  } catch (...) {
    Logger::auth().warning(
        QStringLiteral("Failed to read public site host from Appwrite. Using default host ") +
        fallback + QStringLiteral(". Error: ") + AnyError::current().toString());
    co_return fallback;
  }
  co_return host.isEmpty() ? fallback : host;
}

void CurrentUser::saveActiveEndpoint() {
  ProviderContainer& container = ref().container();
  const AsyncValue<AppwriteClient> client = container.read(appwriteClientProvider);
  if (client.isLoading() || client.hasError() || !client.hasValue()) return;
  container.read(secureStorageProvider)->write(kEndpointKey, client.valueOrNull()->endpoint());
  Logger::auth().info(QStringLiteral("Active endpoint saved."));
}

void CurrentUser::clearActiveEndpoint() {
  ref().container().read(secureStorageProvider)->deleteKey(kEndpointKey);
  Logger::auth().info(QStringLiteral("Active endpoint cleared."));
}

void CurrentUser::startDeviceBinding() {
  fireAndForget(bindDeviceAndPruneSessions(&ref().container()));
}

}  // namespace velmorin
