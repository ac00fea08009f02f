#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariantList>

namespace velmorin {

class LoginViewModel;

/// The sign-in page's remote-control view: two field boxes and an on-screen keyboard that types
/// into the active one. It keeps no account state of its own: texts, visibility, loading and
/// signing in belong to the page's `form`.
class TvLoginViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(velmorin::LoginViewModel* form READ form WRITE setForm NOTIFY formChanged)
  Q_PROPERTY(bool emailActive READ emailActive NOTIFY activeFieldChanged)
  Q_PROPERTY(bool caps READ caps NOTIFY keyboardChanged)
  Q_PROPERTY(bool symbols READ symbols NOTIFY keyboardChanged)
  Q_PROPERTY(QVariantList rows READ rows NOTIFY keyboardChanged)
  Q_PROPERTY(QString emailText READ emailText NOTIFY formTextsChanged)
  Q_PROPERTY(QString passwordText READ passwordText NOTIFY formTextsChanged)

 public:
  enum class TvField { email, password };
  Q_ENUM(TvField)

  explicit TvLoginViewModel(QObject* parent = nullptr);

  LoginViewModel* form() const { return form_; }
  void setForm(LoginViewModel* form);
  TvField activeField() const { return activeField_; }
  bool emailActive() const { return activeField_ == TvField::email; }
  bool caps() const { return caps_; }
  bool symbols() const { return symbols_; }

  /// The keyboard's rows of keys, each key a map: "action" ("insert", "shift", "symbols", "eye",
  /// "backspace", "clear", "submit"), "text" (what "insert" types), "face" (the text shown, or
  /// empty), "icon", "highlighted", "accent", "wide" (twice the width of the others), "autofocus"
  /// (the key that takes the focus when the view opens).
  QVariantList rows() const;
  /// The e-mail text; the password text, or one "•" per character while it is hidden.
  QString emailText() const;
  QString passwordText() const;

  /// Makes `field` the active one (the field boxes).
  void activate(TvField field);
  Q_INVOKABLE void activateEmail() { activate(TvField::email); }
  Q_INVOKABLE void activatePassword() { activate(TvField::password); }
  /// Runs the action of a key of `rows`.
  Q_INVOKABLE void press(const QVariantMap& key);
  /// The remote's direction keys: of the visible, enabled items under `root` that take the focus
  /// by Tab, the nearest one from `from` in the direction of `key` (Qt::Key_Left ... Key_Down),
  /// preferring items in line with it; nullptr when there is none that way.
  Q_INVOKABLE QQuickItem* focusNeighbour(QQuickItem* root, QQuickItem* from, int key) const;

  void insert(const QString& text);
  void backspace();
  void clear();
  void toggleVisibility();
  /// Moves on to the password with the e-mail active; signs in with the password active.
  void submit();

 Q_SIGNALS:
  void formChanged();
  void activeFieldChanged();
  void keyboardChanged();
  void formTextsChanged();

 private:
  QString activeText() const;
  void setActiveText(const QString& text);
  bool typingBlocked() const;

  QPointer<LoginViewModel> form_;
  TvField activeField_ = TvField::email;
  bool caps_ = false;
  bool symbols_ = false;
};

}  // namespace velmorin
