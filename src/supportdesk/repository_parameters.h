#pragma once

#include "supportdesk/chatwoot_parameters.h"
#include "supportdesk/data/chatwoot_callbacks.h"

#include <QHashFunctions>

#include <memory>

namespace velmorin::supportdesk {

/// The key of one repository. Equal only to its own copies, so that every client gets a
/// repository of its own even for equal parameters.
struct RepositoryParameters {
  RepositoryParameters(ChatwootParameters params, ChatwootCallbacks callbacks)
      : params(std::move(params)),
        callbacks(std::move(callbacks)),
        identity_(std::make_shared<const char>(0)) {}

  ChatwootParameters params;
  ChatwootCallbacks callbacks;

  friend bool operator==(const RepositoryParameters& a, const RepositoryParameters& b) {
    return a.identity_ == b.identity_;
  }
  friend size_t qHash(const RepositoryParameters& p, size_t seed = 0) {
    return ::qHash(p.identity_.get(), seed);
  }

 private:
  std::shared_ptr<const char> identity_;
};

}  // namespace velmorin::supportdesk
