#pragma once

// Inside of the backend client, shared by its REST and realtime halves.

#include "core/appwrite/appwrite_client.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUrl>

#include <memory>

namespace velmorin {

class AppwriteException;
class PersistentCookieJar;

struct AppwriteClient::Impl {
  explicit Impl(AppwriteClientConfig config);
  ~Impl();

  /// The request of `path` under the endpoint with the project's headers and TLS settings;
  /// `scheme` replaces the endpoint's ("wss" for realtime).
  QNetworkRequest request(const QString& path, const QList<QPair<QString, QString>>& query,
                          const QString& scheme = {}) const;
  /// Whether the endpoint names an address rather than a host.
  bool isAddressEndpoint() const;
  static AppwriteException notConfigured();

  struct DeleteLater {
    void operator()(QObject* object) const {
      if (object) object->deleteLater();
    }
  };

  AppwriteClientConfig config;
  QUrl endpointUrl;
  QSslConfiguration ssl;
  QString locale;
  PersistentCookieJar* jar = nullptr;  // owned by the manager
  std::unique_ptr<QNetworkAccessManager, DeleteLater> manager;
};

/// Whether `certificate` names `host` (subject alternative DNS names, "*." covering one label;
/// the common name only when there are none).
bool certificateNamesHost(const QSslCertificate& certificate, const QString& host);

}  // namespace velmorin
