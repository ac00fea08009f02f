#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QVariantMap>

#include <any>
#include <coroutine>
#include <memory>
#include <optional>

namespace velmorin {

/// One open dialog as the dialog layer draws it. It ends once: with the index of the button
/// chosen, or with kDismissed when it was closed without a button (outside tap, Escape, the
/// window going away).
class DialogRequest : public QObject {
  Q_OBJECT
  /// "alert" (one OK button), "confirm" (OK, then Cancel) or "custom" (the view `view` draws it).
  Q_PROPERTY(QString kind READ kind CONSTANT)
  /// The QML file that draws a custom dialog (created with this request as `request`).
  Q_PROPERTY(QString view READ view CONSTANT)
  Q_PROPERTY(bool hasTitle READ hasTitle CONSTANT)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString message READ message CONSTANT)
  /// A custom dialog's payload when it is a QVariantMap (what a view without a view model reads).
  Q_PROPERTY(QVariantMap data READ data CONSTANT)

 public:
  static constexpr int kDismissed = -1;
  enum class Kind { alert, confirm, custom };

  DialogRequest(Kind kind, std::optional<QString> title, QString message,
                QObject* parent = nullptr);
  /// A custom dialog drawn by `view`, which reads what it shows from `payload`.
  DialogRequest(QString view, QString title, QString message, std::any payload,
                QObject* parent = nullptr);

  QString kind() const;
  bool hasTitle() const { return title_.has_value(); }
  QString title() const { return title_.value_or(QString()); }
  QString message() const { return message_; }
  QString view() const { return view_; }
  /// The custom dialog's data when it is a T, else nullptr.
  template <typename T>
  const T* payload() const {
    return std::any_cast<T>(&payload_);
  }
  QVariantMap data() const {
    const auto* map = payload<QVariantMap>();
    return map ? *map : QVariantMap();
  }
  bool isFinished() const { return outcome_->finished; }

  /// The user chose the button at `index` (in the order drawn).
  Q_INVOKABLE void answer(int index);
  /// The dialog closed without a button.
  Q_INVOKABLE void dismiss() { answer(kDismissed); }
  /// Closes it without a button and resumes the waiter at once: its window goes away, and the
  /// event loop may not turn again to resume it later.
  void dismissNow();

  /// Awaitable answer: `int a = co_await request->finishedAnswer();`. The waiting coroutine
  /// resumes from the event loop after the answer, also when this request is gone by then
  /// (at once when the window closes: dismissNow()).
  auto finishedAnswer() {
    struct Awaiter {
      std::shared_ptr<Outcome> outcome;
      bool await_ready() const noexcept { return outcome->finished; }
      void await_suspend(std::coroutine_handle<> h) noexcept { outcome->waiter = h; }
      int await_resume() const noexcept { return outcome->answer; }
    };
    return Awaiter{outcome_};
  }

 Q_SIGNALS:
  void finished(int answer);

 private:
  // Shared with the awaiting coroutine, which may outlive the request.
  void finish(int index, bool deferred);

  struct Outcome {
    bool finished = false;
    int answer = kDismissed;
    std::coroutine_handle<> waiter;
  };

  Kind kind_;
  std::optional<QString> title_;
  QString message_;
  QString view_;
  std::any payload_;
  std::shared_ptr<Outcome> outcome_ = std::make_shared<Outcome>();
};

/// The dialogs open on one window, oldest first; the dialog layer of the window draws them.
class DialogHost : public QObject {
  Q_OBJECT
  Q_PROPERTY(QList<QObject*> dialogs READ dialogs NOTIFY dialogsChanged)

 public:
  using QObject::QObject;
  /// Open dialogs end as dismissed; their waiters resume before this returns.
  ~DialogHost() override;

  /// Opens a dialog and completes with its answer (a button index or kDismissed).
  QCoro::Task<int> open(DialogRequest::Kind kind, std::optional<QString> title, QString message);
  /// Opens a custom dialog (see DialogRequest) and completes with its answer.
  QCoro::Task<int> openCustom(QString view, QString title, QString message, std::any payload);

  QList<QObject*> dialogs() const;
  /// The newest open dialog; nullptr when none is open.
  DialogRequest* current() const { return open_.isEmpty() ? nullptr : open_.last(); }

 Q_SIGNALS:
  void dialogsChanged();
  /// A new dialog opened; the dialog layer draws it until it finishes.
  void opened(QObject* request);

 private:
  QCoro::Task<int> show(DialogRequest* request);

  QList<DialogRequest*> open_;
};

}  // namespace velmorin
