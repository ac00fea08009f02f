#pragma once

#include "core/logger/layer_loggers.h"
#include "core/widget/presentation/page_view_model.h"

#include <QtQml/qqmlregistration.h>

namespace velmorin {

/// The home page: which body the server list's state calls for, whether the footer shows, and
/// the title bar's quick settings and refresh.
class HomeViewModel : public velmorin::PageViewModel, public PresLogger {
  Q_OBJECT
  QML_ELEMENT
  /// "loading" (also while a reload still has the previous list), "error" or "data".
  Q_PROPERTY(QString listState READ listState NOTIFY changed)
  /// The list's error in text form.
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  /// The window's width, set by the page.
  Q_PROPERTY(double windowWidth READ windowWidth WRITE setWindowWidth NOTIFY changed)
  /// The footer shows while the window is narrower than the wide shell (whose side bar shows
  /// the same instead).
  Q_PROPERTY(bool footerShown READ footerShown NOTIFY changed)

 public:
  using PageViewModel::PageViewModel;

  QString listState() const { return listState_; }
  QString errorText() const { return errorText_; }
  double windowWidth() const { return windowWidth_; }
  void setWindowWidth(double width);
  bool footerShown() const { return showsFooter(windowWidth_); }

  static bool showsFooter(double windowWidth);

  /// Opens the connection-mode sheet.
  Q_INVOKABLE void openQuickSettings();
  /// Connects the backend client again, then loads the server list again.
  Q_INVOKABLE void refresh();

 Q_SIGNALS:
  void changed();

 protected:
  void bind() override;

 private:
  // Tells the view of a new list state. The page's body swaps on it, and the views it removes or
  // creates can make the list report again meanwhile: such a report is told once the swap is done.
  void notifyListChanged();

  QString listState_ = QStringLiteral("loading");
  QString errorText_;
  double windowWidth_ = 0;
  bool notifying_ = false;
  bool notifyPending_ = false;
};

}  // namespace velmorin
