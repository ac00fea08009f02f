#pragma once

// The development backend's sample data: server documents made from sample/dev_proxies.json,
// a free and a premium user, plans, the version document and the public site's host.

#include <QJsonObject>
#include <QList>
#include <QString>

namespace velmorin::peers {

class BackendPeer;

struct SampleAccount {
  QString email;
  QString password;
  bool premium = false;
};

/// The share link of one entry of dev_proxies.json, pointing at `host`.
QString sampleShareLink(const QJsonObject& proxy,
                        const QString& host = QStringLiteral("127.0.0.1"));

/// Fills `backend` from the folder `sampleDir` (holding dev_proxies.json); both users get
/// `password`. `siteHost` is the public site's host ("domains"/"www_service"). Answers the users;
/// throws when the file cannot be read.
QList<SampleAccount> loadSampleData(BackendPeer& backend, const QString& sampleDir,
                                    const QString& password, const QString& siteHost);

/// The folder of the committed sample files.
QString sampleDir();

}  // namespace velmorin::peers
