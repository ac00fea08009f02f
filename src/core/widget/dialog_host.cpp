#include "core/widget/dialog_host.h"

#include <QTimer>

namespace velmorin {

DialogRequest::DialogRequest(Kind kind, std::optional<QString> title, QString message,
                             QObject* parent)
    : QObject(parent), kind_(kind), title_(std::move(title)), message_(std::move(message)) {}

DialogRequest::DialogRequest(QString view, QString title, QString message, std::any payload,
                             QObject* parent)
    : QObject(parent),
      kind_(Kind::custom),
      title_(std::move(title)),
      message_(std::move(message)),
      view_(std::move(view)),
      payload_(std::move(payload)) {}

QString DialogRequest::kind() const {
  switch (kind_) {
    case Kind::alert:
      return QStringLiteral("alert");
    case Kind::confirm:
      return QStringLiteral("confirm");
    case Kind::custom:
      return QStringLiteral("custom");
  }
  return {};
}

void DialogRequest::answer(int index) { finish(index, true); }

void DialogRequest::dismissNow() { finish(kDismissed, false); }

void DialogRequest::finish(int index, bool deferred) {
  if (outcome_->finished) return;
  outcome_->finished = true;
  outcome_->answer = index;
  Q_EMIT finished(index);
  if (const auto waiter = std::exchange(outcome_->waiter, {})) {
    // Resumed from the event loop, not inside the view's handler that closed the dialog.
    if (deferred)
      QTimer::singleShot(0, [waiter] { waiter.resume(); });
    else
      waiter.resume();
  }
}

DialogHost::~DialogHost() {
  const QList<DialogRequest*> open = std::exchange(open_, {});
  for (DialogRequest* request : open) request->dismissNow();
}

QCoro::Task<int> DialogHost::open(DialogRequest::Kind kind, std::optional<QString> title,
                                  QString message) {
  return show(new DialogRequest(kind, std::move(title), std::move(message), this));
}

QCoro::Task<int> DialogHost::openCustom(QString view, QString title, QString message,
                                        std::any payload) {
  return show(new DialogRequest(std::move(view), std::move(title), std::move(message),
                                std::move(payload), this));
}

QCoro::Task<int> DialogHost::show(DialogRequest* request) {
  connect(request, &DialogRequest::finished, this, [this, request] {
    if (open_.removeOne(request)) Q_EMIT dialogsChanged();
    request->deleteLater();
  });
  open_.append(request);
  Q_EMIT dialogsChanged();
  Q_EMIT opened(request);
  co_return co_await request->finishedAnswer();
}

QList<QObject*> DialogHost::dialogs() const {
  QList<QObject*> list;
  for (DialogRequest* r : open_) list << r;
  return list;
}

}  // namespace velmorin
