#pragma once

#include "core/async/stream.h"
#include "core/directories/app_directories.h"
#include "core/model/result_task.h"
#include "singbox/model/singbox_outbound_group.h"
#include "singbox/model/singbox_stats.h"
#include "singbox/model/singbox_status.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>

namespace velmorin {

/// `setup` or `watchStatus` was called before `init`.
class SingboxServiceNotInitializedError : public std::logic_error {
 public:
  SingboxServiceNotInitializedError()
      : std::logic_error("Field '_statusReceiver' has not been initialized.") {}
};

/// `init` was called a second time.
class SingboxServiceAlreadyInitializedError : public std::logic_error {
 public:
  SingboxServiceAlreadyInitializedError()
      : std::logic_error("Field '_statusReceiver' has already been initialized.") {}
};

/// An error text of the engine outside a task's result: the answer of a refused command client
/// (thrown by the watch call) or a command message beginning "error:" (an error event carrying
/// the rest of the message).
class SingboxCommandError : public std::runtime_error {
 public:
  explicit SingboxCommandError(const QString& text)
      : std::runtime_error(text.toStdString()), text_(text) {}
  const QString& text() const { return text_; }

 private:
  QString text_;
};

/// The client's one gateway to the engine library. Every blocking engine call is a deferred task
/// run on a background worker; the texts the engine posts to message ports become typed streams.
/// UI thread only. An engine error text is the failure side of a task's result; an exception on
/// the worker (the library cannot be opened, an export is missing, an answer is not UTF-8) fails
/// the run itself.
class SingboxService {
 public:
  virtual ~SingboxService() = default;

  /// The implementation over the engine library (FFISingboxService); also routes the engine
  /// bindings' log lines to the logger registry.
  static std::shared_ptr<SingboxService> create();

  /// Opens the status port and builds the status stream. A second call fails with
  /// SingboxServiceAlreadyInitializedError and changes nothing.
  virtual QCoro::Task<> init() = 0;
  /// One-time engine set-up with the three folders and the status port. Throws
  /// SingboxServiceNotInitializedError at once before `init`.
  virtual ResultTask<QString, Unit> setup(const Directories& directories, bool debug) = 0;
  /// Sends the engine options (their compact JSON form).
  virtual ResultTask<QString, Unit> changeOptions(const QString& optionsJson) = 0;
  /// The full configuration JSON for the minimal configuration at `path`.
  virtual ResultTask<QString, QString> generateFullConfigByPath(const QString& path) = 0;
  virtual ResultTask<QString, Unit> start(const QString& configPath, bool disableMemoryLimit) = 0;
  virtual ResultTask<QString, Unit> stop() = 0;

  /// The engine status: a new listener first gets the latest event (the seed stopped without
  /// alert, the latest status or the latest error). Throws SingboxServiceNotInitializedError
  /// before `init`.
  virtual Stream<SingboxStatus> watchStatus() = 0;
  /// Traffic statistics; one shared stream and one engine command client however many listen.
  /// Throws SingboxCommandError when the engine refuses the command client.
  virtual Stream<SingboxStats> watchStats() = 0;
  /// The outbound groups; shared like watchStats.
  virtual Stream<QList<SingboxOutboundGroup>> watchGroups() = 0;
  /// The outbound groups with their selected member only; every call has a port and a command
  /// client of its own.
  virtual Stream<QList<SingboxOutboundGroup>> watchActiveGroups() = 0;

  virtual ResultTask<QString, Unit> selectOutbound(const QString& groupTag,
                                                   const QString& outboundTag) = 0;
  virtual ResultTask<QString, Unit> urlTest(const QString& groupTag) = 0;

  /// The retained engine log lines (at most 300, oldest first), as one list at the first read of
  /// the log file at `path` and on every change of the file.
  virtual Stream<QStringList> watchLogs(const QString& path) = 0;
  /// Forgets the retained lines; later lists carry only lines appended after it.
  virtual ResultTask<QString, Unit> clearLogs() = 0;
};

}  // namespace velmorin
