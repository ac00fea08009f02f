#pragma once

// The peers of the development server, in the order each request is offered to them. A new peer
// lives in its own files and is registered with one line in peer_list.cpp.

#include "servers/peer.h"

#include <QString>
#include <QTextStream>

#include <functional>
#include <memory>
#include <vector>

namespace velmorin::peers {

struct PeerContext {
  /// "127.0.0.1:18443": where the first TLS listener answers (links the peers hand out).
  QString siteHost;
  /// The password of the sample users.
  QString samplePassword;
  /// Lines for the developer (credentials, captured mails).
  QTextStream& out;
};

struct PeerEntry {
  QString name;
  std::function<std::unique_ptr<Peer>(PeerContext&)> make;
};

const std::vector<PeerEntry>& developmentPeers();

}  // namespace velmorin::peers
