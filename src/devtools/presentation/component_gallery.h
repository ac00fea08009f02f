#pragma once

#include "core/state/presentation/view_model.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>

class QQmlApplicationEngine;

namespace velmorin {

class ViewContext;

/// The view model of the component gallery, a debug page that shows every common view in the
/// chosen theme. The page sets `context` to its own window's overlay.
class GalleryViewModel : public velmorin::ViewModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* context READ context WRITE setContext NOTIFY contextChanged)
  /// The answer of the last confirmation: "", "true" or "false".
  Q_PROPERTY(QString lastAnswer READ lastAnswer NOTIFY lastAnswerChanged)
  Q_PROPERTY(bool loading READ loading WRITE setLoading NOTIFY loadingChanged)

 public:
  explicit GalleryViewModel(QObject* parent = nullptr);

  QObject* context() const;
  void setContext(QObject* context);
  QString lastAnswer() const { return lastAnswer_; }
  bool loading() const { return loading_; }
  void setLoading(bool loading);

  /// "info", "error" or "success", through the shell's notification controller.
  Q_INVOKABLE void showToast(const QString& kind, const QString& message);
  /// A CustomToast of kind "error" or "success" on this page's context.
  Q_INVOKABLE void showCustomToast(const QString& kind, const QString& message);
  /// The error dialog of a failure pair; an empty detail means none.
  Q_INVOKABLE void showErrorDialog(const QString& type, const QString& detail);
  Q_INVOKABLE void askConfirmation(const QString& title, const QString& message);

 Q_SIGNALS:
  void contextChanged();
  void lastAnswerChanged();
  void loadingChanged();

 protected:
  void bind() override {}

 private:
  QPointer<ViewContext> context_;
  QString lastAnswer_;
  bool loading_ = true;
};

/// Loads the component gallery into `engine` in `mode` ("system", "light", "dark" or "black";
/// anything else is the default); the gallery keeps its theme choice in memory only. Returns
/// false when the page failed to load.
bool showComponentGallery(QQmlApplicationEngine& engine, const QString& mode);

}  // namespace velmorin
