#pragma once

#include "velmorin_engine.h"

#include <QObject>
#include <QString>

namespace velmorin {

/// A numbered message port to which the engine library posts texts. Texts posted from any thread
/// arrive as `messageReceived` on the thread that owns the port (the UI loop), in the order they
/// were posted. Opened on construction; closing (or destroying) it drops whatever is still on its
/// way and makes the engine's posts to its number fail.
class ReceivePort : public QObject {
  Q_OBJECT
 public:
  explicit ReceivePort(QString name, QObject* parent = nullptr);
  ~ReceivePort() override;

  /// The number to hand to the engine.
  qint64 number() const { return number_; }
  const QString& name() const { return name_; }
  bool isClosed() const { return closed_; }
  void close();

 Q_SIGNALS:
  void messageReceived(const QString& text);

 private:
  friend class NativePortRegistry;
  void deliver(const QString& text);

  QString name_;
  qint64 number_ = 0;
  bool closed_ = false;
};

/// The process-wide table of open ports and the host messaging that the engine receives in
/// setupOnce. Lives for the whole process (never destroyed), so that engine threads can post at
/// any time.
class NativePortRegistry {
 public:
  static NativePortRegistry& instance();

  /// The struct to hand to the engine's setupOnce.
  const VelmorinHostMessaging* hostMessaging() const { return &host_; }

  /// Posts a text to a port as the engine does; answers whether the port is open. With a null
  /// text it only answers that.
  bool post(qint64 port, const char* utf8);

 private:
  friend class ReceivePort;
  NativePortRegistry();
  qint64 open(ReceivePort* port);
  void close(qint64 number);

  VelmorinHostMessaging host_;
  struct State;
  State* state_;
};

}  // namespace velmorin
