// The system's link opener as a test sees it: records what the client asks it to open.
#pragma once

#include "utils/uri_utils.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <stdexcept>

namespace velmorin::test {

/// Records every link it is asked to open. Installed as UriUtils' opener for its lifetime.
class RecordingOpener final : public UrlOpener {
 public:
  RecordingOpener() { UriUtils::setOpener(this); }
  ~RecordingOpener() override { UriUtils::setOpener(nullptr); }
  RecordingOpener(const RecordingOpener&) = delete;
  RecordingOpener& operator=(const RecordingOpener&) = delete;

  bool canOpen(const QUrl&) const override {
    if (throwOnCheck) throw std::runtime_error("no handler service");
    return openable;
  }
  bool open(const QUrl& url) override {
    opened << url;
    return works;
  }
  /// The opened links as text, in order.
  QStringList openedTexts() const {
    QStringList texts;
    for (const QUrl& url : opened) texts << url.toString();
    return texts;
  }

  QList<QUrl> opened;
  bool openable = true;       // false: no application takes such a link
  bool throwOnCheck = false;  // the check itself fails (no handler service)
  bool works = true;          // false: the application could not be started
};

}  // namespace velmorin::test
