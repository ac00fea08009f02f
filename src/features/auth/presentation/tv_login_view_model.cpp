#include "features/auth/presentation/tv_login_view_model.h"

#include "build_settings.h"
#include "features/auth/presentation/login_view_model.h"

namespace velmorin {

namespace {

QVariantMap key(const QString& action, const QString& face, const QString& icon = {}) {
  return {{QStringLiteral("action"), action},     {QStringLiteral("text"), QString()},
          {QStringLiteral("face"), face},         {QStringLiteral("icon"), icon},
          {QStringLiteral("highlighted"), false}, {QStringLiteral("accent"), false},
          {QStringLiteral("wide"), false},        {QStringLiteral("autofocus"), false}};
}

QVariantMap insertKey(const QString& text) {
  QVariantMap k = key(QStringLiteral("insert"), text);
  k[QStringLiteral("text")] = text;
  return k;
}

/// One key per character of `characters`.
QVariantList characterRow(const QString& characters) {
  QVariantList row;
  for (const QChar c : characters) row << insertKey(QString(c));
  return row;
}

QStringList shortcutTexts() {
  QStringList texts;
  for (const QString& domain : QString::fromUtf8(settings::kTvKeyboardEmailDomains)
                                   .split(QLatin1Char(','), Qt::SkipEmptyParts))
    texts << QLatin1Char('@') + domain;
  return texts << QStringLiteral(".com") << QStringLiteral(".ru");
}

void collectFocusable(QQuickItem* item, QList<QQuickItem*>& found) {
  for (QQuickItem* child : item->childItems()) {
    if (!child->isVisible() || !child->isEnabled()) continue;
    if (child->activeFocusOnTab()) found << child;
    collectFocusable(child, found);
  }
}

}  // namespace

QQuickItem* TvLoginViewModel::focusNeighbour(QQuickItem* root, QQuickItem* from, int key) const {
  if (!root || !from) return nullptr;
  QList<QQuickItem*> candidates;
  collectFocusable(root, candidates);
  const QPointF origin = from->mapToItem(root, from->boundingRect().center());
  QQuickItem* best = nullptr;
  qreal bestScore = 0;
  for (QQuickItem* candidate : candidates) {
    if (candidate == from || from->isAncestorOf(candidate) || candidate->isAncestorOf(from))
      continue;
    const QPointF d = candidate->mapToItem(root, candidate->boundingRect().center()) - origin;
    qreal along = 0;
    qreal across = 0;
    switch (key) {
      case Qt::Key_Left:
        along = -d.x();
        across = d.y();
        break;
      case Qt::Key_Right:
        along = d.x();
        across = d.y();
        break;
      case Qt::Key_Up:
        along = -d.y();
        across = d.x();
        break;
      case Qt::Key_Down:
        along = d.y();
        across = d.x();
        break;
      default:
        return nullptr;
    }
    if (along <= 1) continue;
    // Off-line candidates weigh more, so that a row or a column is followed first.
    const qreal score = along + 3 * qAbs(across);
    if (!best || score < bestScore) {
      best = candidate;
      bestScore = score;
    }
  }
  return best;
}

TvLoginViewModel::TvLoginViewModel(QObject* parent) : QObject(parent) {}

void TvLoginViewModel::setForm(LoginViewModel* form) {
  if (form_ == form) return;
  if (form_) disconnect(form_, nullptr, this, nullptr);
  form_ = form;
  if (form_) {
    connect(form_, &AuthFormViewModel::emailChanged, this, &TvLoginViewModel::formTextsChanged);
    connect(form_, &AuthFormViewModel::passwordChanged, this, &TvLoginViewModel::formTextsChanged);
    connect(form_, &AuthFormViewModel::passwordVisibleChanged, this,
            &TvLoginViewModel::formTextsChanged);
    connect(form_, &AuthFormViewModel::passwordVisibleChanged, this,
            &TvLoginViewModel::keyboardChanged);
  }
  Q_EMIT formChanged();
  Q_EMIT formTextsChanged();
}

QVariantList TvLoginViewModel::rows() const {
  const bool emailMode = activeField_ == TvField::email;
  QVariantList rows;
  if (emailMode) {
    QVariantList shortcuts;
    for (const QString& text : shortcutTexts()) shortcuts << insertKey(text);
    rows << QVariant(shortcuts);
  }
  QVariantList digits = characterRow(QStringLiteral("1234567890"));
  QVariantMap one = digits.first().toMap();
  one[QStringLiteral("autofocus")] = true;
  digits.first() = one;
  rows << QVariant(digits);
  if (symbols_) {
    rows << QVariant(characterRow(QStringLiteral("!@#$%^&*()")))
         << QVariant(characterRow(QStringLiteral("-_=+[]{};:")))
         << QVariant(characterRow(QStringLiteral("'\",.?/\\|~`")));
  } else {
    for (const QString& letters :
         {QStringLiteral("qwertyuiop"), QStringLiteral("asdfghjkl-"), QStringLiteral("zxcvbnm@._")})
      rows << QVariant(characterRow(caps_ ? letters.toUpper() : letters));
  }

  QVariantMap shift = key(QStringLiteral("shift"), {}, QStringLiteral("auth/caps_lock"));
  shift[QStringLiteral("highlighted")] = caps_;
  QVariantMap symbols =
      key(QStringLiteral("symbols"), symbols_ ? QStringLiteral("abc") : QStringLiteral("#+="));
  symbols[QStringLiteral("highlighted")] = symbols_;
  QVariantList controls{shift, symbols};
  if (!emailMode) {
    const bool visible = form_ && form_->passwordVisible();
    controls << key(QStringLiteral("eye"), {},
                    visible ? QStringLiteral("visibility_off") : QStringLiteral("visibility"));
  }
  controls << key(QStringLiteral("backspace"), {}, QStringLiteral("auth/backspace"))
           << key(QStringLiteral("clear"), {}, QStringLiteral("auth/delete"));
  QVariantMap submit =
      key(QStringLiteral("submit"), {},
          emailMode ? QStringLiteral("auth/arrow_forward") : QStringLiteral("auth/sign_in"));
  submit[QStringLiteral("accent")] = true;
  submit[QStringLiteral("wide")] = true;
  controls << submit;
  rows << QVariant(controls);
  return rows;
}

QString TvLoginViewModel::emailText() const { return form_ ? form_->email() : QString(); }

QString TvLoginViewModel::passwordText() const {
  if (!form_) return {};
  return form_->passwordVisible() ? form_->password()
                                  : QString(form_->password().size(), QChar(0x2022));
}

void TvLoginViewModel::activate(TvField field) {
  if (activeField_ == field) return;
  activeField_ = field;
  Q_EMIT activeFieldChanged();
  Q_EMIT keyboardChanged();
}

void TvLoginViewModel::press(const QVariantMap& key) {
  const QString action = key.value(QStringLiteral("action")).toString();
  if (action == QLatin1String("insert"))
    insert(key.value(QStringLiteral("text")).toString());
  else if (action == QLatin1String("shift")) {
    caps_ = !caps_;
    Q_EMIT keyboardChanged();
  } else if (action == QLatin1String("symbols")) {
    symbols_ = !symbols_;
    Q_EMIT keyboardChanged();
  } else if (action == QLatin1String("eye"))
    toggleVisibility();
  else if (action == QLatin1String("backspace"))
    backspace();
  else if (action == QLatin1String("clear"))
    clear();
  else if (action == QLatin1String("submit"))
    submit();
}

bool TvLoginViewModel::typingBlocked() const { return !form_ || form_->loading(); }

QString TvLoginViewModel::activeText() const {
  return activeField_ == TvField::email ? form_->email() : form_->password();
}

void TvLoginViewModel::setActiveText(const QString& text) {
  if (activeField_ == TvField::email)
    form_->setEmail(text);
  else
    form_->setPassword(text);
}

void TvLoginViewModel::insert(const QString& text) {
  if (!typingBlocked()) setActiveText(activeText() + text);
}

void TvLoginViewModel::backspace() {
  if (typingBlocked()) return;
  const QString text = activeText();
  if (!text.isEmpty()) setActiveText(text.chopped(1));
}

void TvLoginViewModel::clear() {
  if (!typingBlocked()) setActiveText({});
}

void TvLoginViewModel::toggleVisibility() {
  if (form_) form_->setPasswordVisible(!form_->passwordVisible());
}

void TvLoginViewModel::submit() {
  if (typingBlocked()) return;
  if (activeField_ == TvField::email)
    activate(TvField::password);
  else
    form_->submit();
}

}  // namespace velmorin
