#pragma once

#include "core/async/clock.h"
#include "core/state/clock_provider.h"
#include "core/state/provider.h"
#include "supportdesk/ui/link_preview.h"

#include <QCoroTask>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace velmorin::supportdesk {

/// Fetches the page of a link in a chat message and reads its preview. Only http(s) pages are
/// fetched, redirects are followed only to http(s) addresses (at most 5), the answer must be an
/// HTML page no larger than `maxBytes`, and the whole fetch ends after `timeout` (on the clock).
/// Anything else (also any failure) gives no preview. UI thread only.
class LinkPreviewFetcher {
 public:
  struct Limits {
    qint64 maxBytes = 1024 * 1024;
    Millis timeout{10000};
  };
  static constexpr int kMaxRedirects = 5;

  explicit LinkPreviewFetcher(Clock& clock);
  LinkPreviewFetcher(Clock& clock, Limits limits);
  ~LinkPreviewFetcher();
  LinkPreviewFetcher(const LinkPreviewFetcher&) = delete;
  LinkPreviewFetcher& operator=(const LinkPreviewFetcher&) = delete;

  /// The preview of `link`, or none.
  QCoro::Task<std::optional<LinkPreview>> fetch(QString link);

 private:
  Clock& clock_;
  Limits limits_;
  std::shared_ptr<QNetworkAccessManager> manager_;
};

inline const auto linkPreviewFetcherProvider = Provider<std::shared_ptr<LinkPreviewFetcher>>(
    "linkPreviewFetcherProvider", [](Ref& ref) {
      return std::make_shared<LinkPreviewFetcher>(*ref.watch(clockProvider));
    });

}  // namespace velmorin::supportdesk
