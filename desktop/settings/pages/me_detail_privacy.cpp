// The privacy pane of the Me area: one control per key of the own privacy object.
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QJsonValue>
#include <QLabel>
#include <QScrollArea>
#include <QPointer>
#include <QVBoxLayout>

#include "desktop/directory/my_profile.h"
#include "desktop/directory/privacy_settings.h"
#include "desktop/settings/pages/me_detail.h"
#include "desktop/ui/combo_width.h"
#include "desktop/ui/form_fit.h"
#include "desktop/ui/form_row_label.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {
namespace {

// Builds the privacy form and sends each change the user makes in it as one key and one value. The
// builders fill audience_, switches_ and autoDeleteSelector_, and changePrivacy finds the control
// for a key there, disables it while the request runs, and enables it again on the reply before
// applyProfile is called. While applying_ is set, change signals from these controls send nothing,
// so code that fills them under that flag causes no request.
const char kAutoDeleteMonthsKey[] = "auto_delete_months";

QLabel* privacyLabel(const char* name, const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  return label;
}

// The audience keys with the call keys right after "allow_stranger_msg" (at the front without it).
QStringList audienceOrder() {
  QStringList keys = privacyAudienceKeys();
  const int anchor = keys.indexOf(QStringLiteral("allow_stranger_msg"));
  // With the anchor at index 2 the first call key goes in at 3 and the next at 4, so the call keys
  // keep their own order.
  int at = anchor >= 0 ? anchor + 1 : 0;
  for (const QString& key : privacyCallKeys()) keys.insert(at++, key);
  return keys;
}

}  // namespace

QWidget* MeDetail::buildPrivacyPane() {
  auto* pane = new QWidget(this);
  auto* title = privacyLabel("contactName", i18n_.tr(QStringLiteral("me.privacy")), pane);
  privacyForm_ = new QFormLayout;
  privacyForm_->setVerticalSpacing(12);

  static const char* const kAudiences[] = {"everyone", "friends", "nobody"};
  for (const QString& key : audienceOrder()) {
    auto* box = new QComboBox(pane);
    for (const char* audience : kAudiences)
      box->addItem(i18n_.tr(QStringLiteral("privacy.") + QLatin1String(audience)), QString::fromLatin1(audience));
    // Connected after the items are in: the first item added to an empty combo box becomes current
    // and emits currentIndexChanged, which could otherwise send "everyone" while the pane is being
    // built.
    connect(box, &QComboBox::currentIndexChanged, this, [this, key, box] {
      if (!applying_) changePrivacy(key, box->currentData().toString());
    });
    box->setMinimumWidth(comboWidthForItems(box));
    audience_.insert(key, box);
    privacyForm_->addRow(new FormRowLabel(i18n_.tr(QStringLiteral("privacy.") + key), pane), box);
  }
  auto* note = privacyLabel("contactSub", i18n_.tr(QStringLiteral("privacy.last_seen_note")), pane);
  note->setWordWrap(true);
  privacyForm_->addRow(note);
  for (const QString& key : privacySwitchKeys()) {
    auto* box = new QCheckBox(pane);
    connect(box, &QCheckBox::toggled, this, [this, key](bool on) {
      if (!applying_) changePrivacy(key, on);
    });
    switches_.insert(key, box);
    privacyForm_->addRow(new FormRowLabel(i18n_.tr(QStringLiteral("privacy.") + key), pane), box);
  }
  buildAutoDeleteSection(privacyForm_, pane);

  privacyLayout_ = new QVBoxLayout(pane);
  privacyLayout_->setContentsMargins(24, 24, 24, 24);
  privacyLayout_->setSpacing(16);
  privacyLayout_->addWidget(title);
  privacyLayout_->addLayout(privacyForm_);
  // buildAutoDeleteSection sets autoDeleteNote_, so it has to run before this line.
  privacyLayout_->addWidget(autoDeleteNote_);
  wrapFormWhenNarrow(privacyForm_, pane, kNarrowFormWidth);
  return wrapMeCard(pane, this);
}

// Appends the title and the selector to the form, but only creates the note: it starts hidden, and
// the caller places it below the form.
void MeDetail::buildAutoDeleteSection(QFormLayout* form, QWidget* pane) {
  auto* title = privacyLabel("groupInfoSection", i18n_.tr(QStringLiteral("privacy.auto_delete_title")), pane);
  title->setContentsMargins(0, 12, 0, 0);
  autoDeleteSelector_ = new QComboBox(pane);
  for (int months : autoDeleteMonthOptions()) {
    const QString text = months == 1
                             ? i18n_.tr(QStringLiteral("privacy.month_one"))
                             : i18n_.trCount(QStringLiteral("privacy.months"), months,
                                             {{QStringLiteral("count"), QString::number(months)}});
    autoDeleteSelector_->addItem(text, months);
  }
  autoDeleteSelector_->setMinimumWidth(comboWidthForItems(autoDeleteSelector_));
  // The item data is an int, so the months go out as a JSON number; an audience goes out as a
  // string and a switch as a bool.
  connect(autoDeleteSelector_, &QComboBox::currentIndexChanged, this, [this] {
    if (!applying_) changePrivacy(QLatin1String(kAutoDeleteMonthsKey), autoDeleteSelector_->currentData().toInt());
  });
  auto* note = privacyLabel("contactSub", i18n_.tr(QStringLiteral("privacy.auto_delete_note")), pane);
  note->setWordWrap(true);
  note->hide();
  autoDeleteNote_ = note;
  form->addRow(title);
  form->addRow(new FormRowLabel(i18n_.tr(QStringLiteral("privacy.auto_delete_months")), pane), autoDeleteSelector_);
  autoDeleteRows_ = {title, autoDeleteSelector_};
}

// A key missing from both maps yields a null control. An unknown key, or no profile, ends the call
// before anything is disabled or sent.
void MeDetail::changePrivacy(const QString& key, const QJsonValue& value) {
  QWidget* control = audience_.value(key);
  if (!control) control = switches_.value(key);
  if (!control && key == QLatin1String(kAutoDeleteMonthsKey)) control = autoDeleteSelector_;
  if (!control || !profile_) return;
  // Stops a second change of the same setting while the first is pending; the other controls stay
  // usable.
  control->setEnabled(false);
  QPointer<MeDetail> self(this);
  QPointer<QWidget> guard(control);
  profile_->setPrivacy(key, value, [self, guard](int code) {
    if (!self) return;
    if (guard) guard->setEnabled(true);
    self->toast(code == 0 ? QString() : replyErrorText(code, self->i18n_));
    // Runs after a failure too, when the control still shows the refused choice.
    self->applyProfile();
  });
}

}  // namespace pellumo::desktop
