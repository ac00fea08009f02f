#include "core/widget/dialog_host.h"

#include <QCoroSignal>

namespace velmorin {

DialogRequest::DialogRequest(Kind kind, std::optional<QString> title, QString message,
                             QObject* parent)
    : QObject(parent), kind_(kind), title_(std::move(title)), message_(std::move(message)) {}

QString DialogRequest::kind() const {
  return kind_ == Kind::alert ? QStringLiteral("alert") : QStringLiteral("confirm");
}

void DialogRequest::answer(int index) {
  if (finished_) return;
  finished_ = true;
  Q_EMIT finished(index);
}

DialogHost::~DialogHost() {
  const QList<DialogRequest*> open = std::exchange(open_, {});
  for (DialogRequest* request : open) request->dismiss();
}

QCoro::Task<int> DialogHost::open(DialogRequest::Kind kind, std::optional<QString> title,
                                  QString message) {
  auto* request = new DialogRequest(kind, std::move(title), std::move(message), this);
  connect(request, &DialogRequest::finished, this, [this, request] {
    if (open_.removeOne(request)) Q_EMIT dialogsChanged();
    request->deleteLater();
  });
  open_.append(request);
  Q_EMIT dialogsChanged();
  Q_EMIT opened(request);
  co_return co_await qCoro(request, &DialogRequest::finished);
}

QList<QObject*> DialogHost::dialogs() const {
  QList<QObject*> list;
  for (DialogRequest* r : open_) list << r;
  return list;
}

}  // namespace velmorin
