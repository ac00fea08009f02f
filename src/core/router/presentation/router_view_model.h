#pragma once

#include "core/router/presentation/router_page.h"
#include "core/state/presentation/view_model.h"

#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

namespace velmorin {

class Router;

/// The bridge of RouterView.qml: keeps the router alive while the view shows and publishes its
/// pages (RouterPage; `overlays` holds RouterPage values too).
class RouterViewModel : public velmorin::ViewModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString location READ location NOTIFY pagesChanged)
  Q_PROPERTY(bool shellShown READ shellShown NOTIFY pagesChanged)
  Q_PROPERTY(velmorin::RouterPage base READ base NOTIFY pagesChanged)
  Q_PROPERTY(QVariantList overlays READ overlays NOTIFY pagesChanged)
  /// The keys of the stack's pages inside the shell, bottom first: a page pushed over another
  /// one keeps that one below it.
  Q_PROPERTY(QVariantList baseKeys READ baseKeys NOTIFY pagesChanged)

 public:
  using ViewModel::ViewModel;
  ~RouterViewModel() override;

  QString location() const { return location_; }
  bool shellShown() const { return shellShown_; }
  RouterPage base() const { return base_; }
  QVariantList overlays() const { return overlays_; }
  QVariantList baseKeys() const { return baseKeys_; }

  Q_INVOKABLE void go(const QString& location);
  /// Closes the page `key` when it is the top one (a sheet dismissed, a dialog's back button).
  Q_INVOKABLE void dismiss(int key);
  /// Makes `host` the root navigator's context while it lives.
  Q_INVOKABLE void attachRoot(QObject* host);

 Q_SIGNALS:
  void pagesChanged();

 protected:
  void bind() override;

 private:
  void update();

  std::shared_ptr<Router> router_;
  QPointer<QObject> root_;
  QString location_;
  bool shellShown_ = false;
  RouterPage base_;
  QVariantList overlays_;
  QVariantList baseKeys_;
};

}  // namespace velmorin
