/*
 * Collects the details for a new account, by phone or by invite code, and shows the new username
 * once registration succeeds. A stacked widget holds the form at index 0 and the done view at
 * index 1. Input goes from the fields through requestCode and submit to the flow, whose signals
 * come back to onCodeSent, showFailure and the registered handler. currentAccount turns region and
 * phone into the one account string that the code button, its cooldown and both kinds of
 * registration use. A single status label carries hints, errors and confirmations.
 */
#include "desktop/auth/pages/register_page.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

#include "desktop/auth/calling_region.h"
#include "desktop/auth/pages/agreement_box.h"
#include "desktop/auth/pages/page_widgets.h"
#include "desktop/auth/pages/region_button.h"
#include "desktop/auth/flows/register_flow.h"
#include "desktop/security/code_cooldowns.h"
#include "desktop/security/monotonic_clock.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/readable_placeholders.h"

namespace pellumo::desktop {

namespace {

constexpr int kAvatarSize = 40;
constexpr int kNetworkFailure = -1;
constexpr int kRefusedLocally = 1001;
constexpr int kInviteLockout = 1002;
constexpr int kAlreadyRegistered = 2017;
constexpr int kNumericInviteLength = 6;
constexpr int kPhoneTabSpacing = 12;
constexpr int kInviteTabSpacing = 8;
// The two-digit country codes of E.164; every other code after "+" that does not start with 1
// or 7 has three digits.
const QString kTwoDigitCountryCodes = QStringLiteral(
    " 20 27 30 31 32 33 34 36 39 40 41 43 44 45 46 47 48 49 51 52 53 54 55 56 57 58 60 61 62 63 64 65 66 81 82 84 86 "
    "90 91 92 93 94 95 98 ");

bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

bool allAsciiDigits(const QString& text) {
  return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return isAsciiDigit(c); });
}

// The invite field stops a numeric code at six typed digits; letter codes and pasted text are
// not limited.
class InviteCodeInput : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const bool modified = (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0;
    const QString typed = event->text();
    // Shortcuts such as Ctrl+V, keys that give no digit, and a digit that replaces selected text
    // take the normal path. Only a single digit that would lengthen the text is held to the limit.
    if (modified || typed.size() != 1 || !isAsciiDigit(typed.at(0)) || hasSelectedText()) {
      QLineEdit::keyPressEvent(event);
      return;
    }
    // After 123456 a typed 7 is dropped, but after 12345a it is kept, because one letter makes the
    // code non-numeric.
    if (text().size() >= kNumericInviteLength && allAsciiDigits(text())) {
      event->accept();
      return;
    }
    QLineEdit::keyPressEvent(event);
  }
};

QPushButton* tabButton(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QStringLiteral("registerTab"));
  button->setFlat(true);
  button->setCheckable(true);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

// The checked tab is drawn bold; its width is measured in the normal weight, so make room.
void fitBoldText(QPushButton* tab) {
  tab->ensurePolished();
  QFont bold = tab->font();
  bold.setBold(true);
  // With a hint of 80, a normal text of 50 and a bold text of 56, the padding is 30 and the
  // minimum is 56 + 30 + 2 = 88.
  const int padding = tab->sizeHint().width() - tab->fontMetrics().horizontalAdvance(tab->text());
  tab->setMinimumWidth(QFontMetrics(bold).horizontalAdvance(tab->text()) + std::max(padding, 0) + 2);
}

void preferNumbers(QLineEdit* field) {
  field->setInputMethodHints(field->inputMethodHints() | Qt::ImhPreferNumbers | Qt::ImhNoPredictiveText);
}

// The centred square of the picture, round, `side` device pixels across.
QPixmap roundAvatar(const QImage& image, int side, qreal ratio) {
  // A 400 by 300 picture gives a square of 300 taken from x = 50, y = 0. The image must not be
  // null; useAvatarFile checks that before calling.
  const int square = std::min(image.width(), image.height());
  const QImage cropped = image.copy((image.width() - square) / 2, (image.height() - square) / 2, square, square)
                             .scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  QPixmap out(side, side);
  out.fill(Qt::transparent);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath circle;
  circle.addEllipse(0, 0, side, side);
  painter.setClipPath(circle);
  painter.drawImage(0, 0, cropped);
  painter.end();
  // Set after painting, so the drawing above works in device pixels. A side of 80 at ratio 2 then
  // shows as 40.
  out.setDevicePixelRatio(ratio);
  return out;
}

}  // namespace

RegisterPage::RegisterPage(RegisterFlow* flow, const I18n& i18n, QWidget* parent, bool inviteOnly)
    : QWidget(parent), flow_(flow), i18n_(i18n), inviteOnly_(inviteOnly), stack_(new QStackedWidget(this)) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(stack_);
  auto* formView = new QWidget(stack_);
  auto* doneView = new QWidget(stack_);
  buildFormView(formView);
  buildDoneView(doneView);
  stack_->addWidget(formView);
  stack_->addWidget(doneView);

  resendTimer_ = new QTimer(this);
  resendTimer_->setObjectName(QStringLiteral("resendTimer"));
  resendTimer_->setInterval(1000);

  // clicked does not fire for setChecked, so the calls in setInviteMode do not lead back here.
  // They also check a tab again when a click on the current one has just unchecked it.
  connect(phoneTab_, &QPushButton::clicked, this, [this] { setInviteMode(false); });
  connect(inviteTab_, &QPushButton::clicked, this, [this] { setInviteMode(true); });
  connect(avatar_, &QToolButton::clicked, this, &RegisterPage::chooseAvatar);
  connect(codeButton_, &QPushButton::clicked, this, &RegisterPage::requestCode);
  connect(password_, &QLineEdit::returnPressed, this, &RegisterPage::submit);
  connect(goLogin_, &QPushButton::clicked, this, [this] {
    const QString account = currentAccount();
    emit goLoginRequested(account.isEmpty() ? phone_->text().trimmed() : account);
  });
  connect(back_, &QPushButton::clicked, this, &RegisterPage::backRequested);
  // The flow reported success earlier; the result waits in registeredInfo_ until the user has seen
  // the username and presses this button.
  connect(enter_, &QPushButton::clicked, this, [this] { emit finished(registeredInfo_, avatarPath_); });
  connect(resendTimer_, &QTimer::timeout, this, &RegisterPage::refreshCodeButton);
  connect(&CodeCooldowns::instance(), &CodeCooldowns::changed, this, &RegisterPage::refreshCodeButton);
  connect(phone_, &QLineEdit::textChanged, this, &RegisterPage::onTargetEdited);
  connect(region_, &RegionButton::regionChanged, this, &RegisterPage::onTargetEdited);
  if (flow_ != nullptr) {
    connect(flow_, &RegisterFlow::codeSent, this, &RegisterPage::onCodeSent);
    connect(flow_, &RegisterFlow::phoneRulesLoaded, this, [this](int run) {
      // The rules may arrive after the phone was typed or prefilled, so the number is checked
      // again at once.
      prettyPhoneRun_ = run;
      checkPrettyPhone();
    });
    connect(flow_, &RegisterFlow::failed, this, &RegisterPage::showFailure);
    connect(flow_, &RegisterFlow::registered, this, [this](const LoginInfo& info, const QString& username) {
      registeredInfo_ = info;
      username_->setText(username);
      stack_->setCurrentIndex(1);
    });
  }
  setInviteMode(false);
}

void RegisterPage::buildFormView(QWidget* view) {
  form_ = new QVBoxLayout(view);
  form_->setContentsMargins(0, 0, 0, 0);
  form_->setSpacing(kPhoneTabSpacing);
  form_->addWidget(makeCentredLabel(i18n_.tr(QStringLiteral("register.title")), "loginTitle", true, view));

  auto* tabs = new QHBoxLayout();
  tabs->setSpacing(16);
  phoneTab_ = tabButton(i18n_.tr(QStringLiteral("register.tab_phone")), view);
  inviteTab_ = tabButton(i18n_.tr(QStringLiteral("register.tab_invite")), view);
  fitBoldText(phoneTab_);
  fitBoldText(inviteTab_);
  tabs->addStretch(1);
  tabs->addWidget(phoneTab_);
  tabs->addWidget(inviteTab_);
  tabs->addStretch(1);
  form_->addLayout(tabs);

  QHBoxLayout* row = nullptr;
  phoneRow_ = makeFixedRow(view, &row);
  region_ = new RegionButton(i18n_, phoneRow_);
  phone_ = new QLineEdit(phoneRow_);
  phone_->setPlaceholderText(i18n_.tr(QStringLiteral("login.phone_placeholder")));
  makeLeftToRight(phone_);
  row->addWidget(region_);
  row->addWidget(phone_, 1);
  form_->addWidget(phoneRow_, 0, Qt::AlignHCenter);

  code_ = new QLineEdit(view);
  code_->setPlaceholderText(i18n_.tr(QStringLiteral("login.code_placeholder")));
  preferNumbers(code_);
  codeButton_ = makeLinkButton(i18n_.tr(QStringLiteral("login.get_code")), view);
  codeRow_ = makeCodeRow(code_, codeButton_,
                         {codeButton_->text(), i18n_.trCount(QStringLiteral("login.resend_after"), 60,
                                                        {{QStringLiteral("seconds"), QStringLiteral("60")}})},
                         view);
  form_->addWidget(codeRow_, 0, Qt::AlignHCenter);

  invite_ = new InviteCodeInput(view);
  invite_->setPlaceholderText(i18n_.tr(QStringLiteral("invite.placeholder")));
  preferNumbers(invite_);
  form_->addWidget(invite_, 0, Qt::AlignHCenter);

  // From here `row` is the nickname row's layout. The width sum below uses its spacing for the
  // phone row too, which holds because makeFixedRow gives both the same.
  auto* nicknameRow = makeFixedRow(view, &row);
  nickname_ = new QLineEdit(nicknameRow);
  nickname_->setPlaceholderText(i18n_.tr(QStringLiteral("register.nickname_placeholder")));
  avatar_ = new QToolButton(nicknameRow);
  avatar_->setObjectName(QStringLiteral("registerAvatar"));
  avatar_->setFixedSize(kAvatarSize, kAvatarSize);
  avatar_->setIconSize(QSize(kAvatarSize, kAvatarSize));
  avatar_->setCursor(Qt::PointingHandCursor);
  avatar_->setText(QStringLiteral("+"));
  avatar_->setToolTip(i18n_.tr(QStringLiteral("register.avatar_optional")));
  avatar_->setAccessibleName(i18n_.tr(QStringLiteral("register.avatar_optional")));
  row->addWidget(nickname_, 1);
  row->addWidget(avatar_);
  form_->addWidget(nicknameRow, 0, Qt::AlignHCenter);

  password_ = new QLineEdit(view);
  password_->setPlaceholderText(i18n_.tr(QStringLiteral("login.password_placeholder")));
  password_->setEchoMode(QLineEdit::Password);
  password_->setMaxLength(std::numeric_limits<int>::max());
  form_->addWidget(password_, 0, Qt::AlignHCenter);

  // Long translations widen the form rather than cut their hints.
  const int width = widthForCodeRow(
      codeRow_, formWidthFor({region_->width() + row->spacing() + fieldWidthFor(phone_, ReadablePlaceholders::wholePlaceholder(phone_)),
                              code_->minimumWidth(), fieldWidthFor(invite_, ReadablePlaceholders::wholePlaceholder(invite_)),
                              fieldWidthFor(nickname_, ReadablePlaceholders::wholePlaceholder(nickname_)) + row->spacing() + kAvatarSize,
                              fieldWidthFor(password_, ReadablePlaceholders::wholePlaceholder(password_))}));
  // Inside the fixed rows the text field stretches over what is left. At 300 the phone gets 300 -
  // 76 - 8 = 216 and the nickname 300 - 8 - 40 = 252.
  for (QWidget* widget : {phoneRow_, static_cast<QWidget*>(invite_), nicknameRow, static_cast<QWidget*>(password_)})
    widget->setFixedWidth(width);
  fitCodeRow(codeRow_, width);

  form_->addWidget(makeCentredLabel(i18n_.tr(QStringLiteral("password.rule")), "loginStatus", true, view));
  bindPhoneNote_ = makeCentredLabel(i18n_.tr(QStringLiteral("register.bind_phone_optional")), "loginStatus", true, view);
  form_->addWidget(bindPhoneNote_);

  agreement_ = new AgreementBox(i18n_.tr(QStringLiteral("login.agree_terms")), width, view);
  form_->addWidget(agreement_, 0, Qt::AlignHCenter);

  auto* submitButton = new QPushButton(i18n_.tr(QStringLiteral("register.submit")), view);
  submitButton->setObjectName(QStringLiteral("primaryButton"));
  submitButton->setFixedWidth(width);
  connect(submitButton, &QPushButton::clicked, this, &RegisterPage::submit);
  form_->addWidget(submitButton, 0, Qt::AlignHCenter);

  status_ = makeCentredLabel(QString(), "loginStatus", true, view);
  form_->addWidget(status_);
  goLogin_ = makeLinkButton(i18n_.tr(QStringLiteral("register.go_login")), view);
  goLogin_->hide();
  form_->addWidget(goLogin_, 0, Qt::AlignHCenter);
  back_ = makeLinkButton(i18n_.tr(QStringLiteral("common.back")), view);
  form_->addWidget(back_, 0, Qt::AlignHCenter);
  form_->addStretch(1);
}

void RegisterPage::buildDoneView(QWidget* view) {
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  layout->addWidget(makeCentredLabel(i18n_.tr(QStringLiteral("register.done_title")), "loginTitle", true, view));
  layout->addWidget(makeCentredLabel(i18n_.tr(QStringLiteral("register.done_id_label")), "loginStatus", false, view));
  username_ = makeCentredLabel(QString(), "registerUsername", false, view);
  username_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Its own sheet, so the application's general font size does not shrink it.
  username_->setStyleSheet(QStringLiteral("font-size: 34px; font-weight: 700;"));
  layout->addWidget(username_);
  layout->addWidget(makeCentredLabel(i18n_.tr(QStringLiteral("register.done_hint")), "loginStatus", true, view));
  enter_ = new QPushButton(i18n_.tr(QStringLiteral("register.enter")), view);
  enter_->setObjectName(QStringLiteral("primaryButton"));
  enter_->setFixedWidth(kLoginFieldWidth);
  layout->addWidget(enter_, 0, Qt::AlignHCenter);
  layout->addStretch(1);
}

void RegisterPage::reset() {
  if (flow_ != nullptr) flow_->cancel();
  // Zero keeps the hint off until the rules arrive. It has to be set before loadPhoneRules, or an
  // answer delivered at once would be wiped.
  prettyPhoneRun_ = 0;
  if (!inviteOnly_ && flow_ != nullptr) flow_->loadPhoneRules();
  phone_->clear();
  code_->clear();
  invite_->clear();
  nickname_->clear();
  password_->clear();
  agreement_->setChecked(false);
  avatarPath_.clear();
  avatar_->setIcon(QIcon());
  avatar_->setText(QStringLiteral("+"));
  registeredInfo_ = LoginInfo();
  username_->clear();
  stack_->setCurrentIndex(0);
  setInviteMode(false);
}

// Moves the shared phone and code rows between the two tabs and leaves what was typed in place. On
// an invite-only page the argument has no effect and the invite tab stays.
void RegisterPage::setInviteMode(bool invite) {
  phoneTab_->setVisible(!inviteOnly_);
  phoneRow_->setVisible(!inviteOnly_);
  codeRow_->setVisible(!inviteOnly_);
  inviteMode_ = invite || inviteOnly_;
  form_->setSpacing(inviteMode_ ? kInviteTabSpacing : kPhoneTabSpacing);
  phoneTab_->setChecked(!inviteMode_);
  inviteTab_->setChecked(inviteMode_);
  // On the invite tab the phone number is an optional extra below the note that says so.
  form_->removeWidget(phoneRow_);
  form_->removeWidget(codeRow_);
  // Both rows are out of the layout by now, so the index counts only the other items, with the
  // title at 0. In invite mode the note is at 6 and the rows go to 7 and 8; in phone mode the
  // invite field is at 2 and the rows go to 2 and 3, above it.
  const int at = inviteMode_ ? form_->indexOf(bindPhoneNote_) + 1 : form_->indexOf(invite_);
  form_->insertWidget(at, phoneRow_, 0, Qt::AlignHCenter);
  form_->insertWidget(at + 1, codeRow_, 0, Qt::AlignHCenter);
  bindPhoneNote_->setVisible(inviteMode_ && !inviteOnly_);
  invite_->setVisible(inviteMode_);
  status_->clear();
  goLogin_->hide();
  // Needs the status cleared above, since the hint never overwrites another message. This brings
  // the hint back after a change of tab.
  checkPrettyPhone();
}

void RegisterPage::prefillPhone(const QString& regionCode, const QString& phone) {
  setInviteMode(false);
  region_->setRegion(regionCode);
  phone_->setText(phone);
  code_->setFocus(Qt::OtherFocusReason);
}

// An empty result has two meanings, told apart by `bad`: false when no phone was entered or the
// page is invite-only, true when something was entered that does not normalise.
QString RegisterPage::currentAccount(bool* bad) const {
  if (bad != nullptr) *bad = false;
  if (inviteOnly_ || phone_->text().trimmed().isEmpty()) return QString();
  const QString account = normalizeAccount(region_->region(), phone_->text());
  if (bad != nullptr) *bad = account.isEmpty();
  return account;
}

bool RegisterPage::isDoneViewShowing() const { return stack_->currentIndex() == 1; }

QString RegisterPage::statusText() const { return status_->text(); }

void RegisterPage::onTargetEdited() {
  const QString target = CodeCooldowns::normalizeTarget(currentAccount());
  // A code belongs to the target it was sent to, so it is dropped as soon as the target changes.
  // An edit that leaves the normalised account as it was keeps the code and the status.
  if (target != lastTarget_) {
    lastTarget_ = target;
    code_->clear();
    status_->clear();
    goLogin_->hide();
    checkPrettyPhone();
  }
  // The cooldown is looked up by account, so a different number can free the button or block it at
  // once.
  refreshCodeButton();
}

// Looks for a run of equal, rising or falling digits in the national part, at least
// prettyPhoneRun_ long, and shows a hint if it finds one. The hint does not stop registration. A
// run length of 0 turns the check off.
void RegisterPage::checkPrettyPhone() {
  if (prettyPhoneRun_ == 0 || !status_->text().isEmpty()) return;
  const QString account = currentAccount();
  if (!account.startsWith(QLatin1Char('+')) || account.contains(QLatin1Char('@'))) return;
  // Index of the first national digit, after the plus sign and the country code: 4 for a
  // three-digit code such as +852, 3 for +86, 2 for +1 and +7.
  qsizetype national = 4;
  if (account.size() > 1 && (account.at(1) == QLatin1Char('1') || account.at(1) == QLatin1Char('7'))) {
    national = 2;
  } else if (account.size() > 2 && kTwoDigitCountryCodes.contains(QLatin1Char(' ') + account.mid(1, 2) + QLatin1Char(' '))) {
    national = 3;
  }
  int equal = 1;
  int ascending = 1;
  int descending = 1;
  // Starts at the second national digit, so the country code never joins a run: +86 followed by
  // 666 counts 3, not 4.
  for (qsizetype i = national + 1; i < account.size(); ++i) {
    const int digit = account.at(i).unicode();
    const int previous = account.at(i - 1).unicode();
    int run = 1;
    // For 5 6 7 7 7 the rising count goes 2, 3, then back to 1 while the equal count goes 2, 3. A
    // step that continues one kind of run sets the other two to 1, which stands for the digit
    // itself.
    if (digit == previous) {
      run = ++equal;
      ascending = descending = 1;
    } else if (digit == previous + 1) {
      run = ++ascending;
      equal = descending = 1;
    } else if (digit == previous - 1) {
      run = ++descending;
      equal = ascending = 1;
    } else {
      equal = ascending = descending = 1;
    }
    if (run >= prettyPhoneRun_) {
      status_->setText(i18n_.tr(QStringLiteral("register.pretty_phone_hint")));
      return;
    }
  }
}

void RegisterPage::refreshCodeButton() {
  // Asked anew on each tick instead of counted down here, so a late tick or a switch to another
  // number still shows the right time.
  const int seconds = CodeCooldowns::instance().remainingSeconds(currentAccount(), monotonicMs());
  if (seconds >= 1) {
    codeButton_->setEnabled(false);
    codeButton_->setText(
        i18n_.trCount(QStringLiteral("login.resend_after"), seconds,
                      {{QStringLiteral("seconds"), QString::number(seconds)}}));
    // Starting a running timer would begin its second again, and steady typing could hold the tick
    // back.
    if (!resendTimer_->isActive()) resendTimer_->start();
    return;
  }
  resendTimer_->stop();
  codeButton_->setEnabled(true);
  codeButton_->setText(i18n_.tr(QStringLiteral("login.get_code")));
}

void RegisterPage::requestCode() {
  const QString account = currentAccount();
  // submit lets an empty phone pass as not given, but a code needs somewhere to go, so here it is
  // refused.
  if (inviteOnly_ || phone_->text().trimmed().isEmpty() || account.isEmpty()) {
    showFailure(kRefusedLocally, RegisterField::Target);
    return;
  }
  if (flow_ != nullptr) flow_->sendCode(account);
}

void RegisterPage::onCodeSent(const QString& target, int resendSeconds) {
  // The cooldown is recorded for the number the code went to, even if the field has changed since.
  // The message appears only if the field still holds that number.
  CodeCooldowns::instance().start(target, resendSeconds, monotonicMs());
  if (CodeCooldowns::normalizeTarget(target) == CodeCooldowns::normalizeTarget(currentAccount()))
    status_->setText(i18n_.tr(QStringLiteral("login.code_sent")));
}

void RegisterPage::submit() {
  status_->clear();
  goLogin_->hide();
  if (!agreement_->isChecked()) {
    status_->setText(i18n_.tr(QStringLiteral("login.agree_required")));
    return;
  }
  bool bad = false;
  const QString account = currentAccount(&bad);
  // Only a phone that was entered and does not normalise stops here. An empty one passes, because
  // on the invite tab it is optional.
  if (bad) {
    showFailure(kRefusedLocally, RegisterField::Target);
    return;
  }
  if (flow_ == nullptr) return;
  if (inviteMode_) {
    flow_->registerByInvite(invite_->text(), nickname_->text(), password_->text(), account, code_->text());
    return;
  }
  flow_->registerByPhone(account, code_->text(), nickname_->text(), password_->text());
}

void RegisterPage::chooseAvatar() {
  // The dialog runs its own event loop, in which the page can be deleted. The guard is tested
  // before any member is touched; an empty path means the user cancelled.
  const QPointer<RegisterPage> self(this);
  const QString filter = i18n_.tr(QStringLiteral("moment.media_filter")) +
                         QStringLiteral(" (*.png *.jpg *.jpeg *.webp *.gif *.bmp *.heic)");
  const QString path = QFileDialog::getOpenFileName(this, i18n_.tr(QStringLiteral("me.avatar")), QString(), filter);
  if (self.isNull() || path.isEmpty()) return;
  useAvatarFile(path);
}

bool RegisterPage::useAvatarFile(const QString& path) {
  QImageReader reader(path);
  // Must be set before read(), which then turns the picture as its orientation data says.
  reader.setAutoTransform(true);
  const QImage image = reader.read();
  // A file that cannot be read leaves the earlier avatar and its path in place.
  if (image.isNull()) {
    status_->setText(i18n_.tr(QStringLiteral("group.invalid_avatar")));
    return false;
  }
  const qreal ratio = devicePixelRatioF();
  // 40 logical pixels at ratio 1.5 make 60 device pixels, which keeps the icon sharp on scaled
  // screens.
  const int side = int(std::lround(avatar_->iconSize().width() * ratio));
  avatarPath_ = path;
  avatar_->setText(QString());
  avatar_->setIcon(QIcon(roundAvatar(image, side, ratio)));
  status_->clear();
  return true;
}

// The field picks the message; `code` matters only for failures without a field, for the invite
// lockout and for the login link.
void RegisterPage::showFailure(int code, RegisterField field) {
  QString text;
  switch (field) {
    case RegisterField::None:
      text = code == kNetworkFailure ? i18n_.tr(QStringLiteral("common.network_error")) : i18n_.errorText(code);
      break;
    case RegisterField::Nickname:
      // One field value covers two causes, so the present text decides: blank after trimming means
      // empty, anything else means too long.
      text = i18n_.tr(nickname_->text().trimmed().isEmpty() ? QStringLiteral("register.nickname_empty")
                                                            : QStringLiteral("register.nickname_too_long"));
      break;
    case RegisterField::Password:
      text = i18n_.tr(QStringLiteral("password.rule_invalid"));
      break;
    case RegisterField::Target:
      text = i18n_.tr(QStringLiteral("login.phone_invalid"));
      break;
    case RegisterField::Code:
      text = i18n_.tr(QStringLiteral("login.code_invalid"));
      break;
    case RegisterField::InviteCode:
      text = i18n_.tr(code == kInviteLockout ? QStringLiteral("invite.too_many_attempts")
                                             : QStringLiteral("invite.invalid_format"));
      break;
  }
  status_->setText(text);
  // Set on each failure, so a later one of another kind hides the link again.
  goLogin_->setVisible(code == kAlreadyRegistered);
}

}  // namespace pellumo::desktop
