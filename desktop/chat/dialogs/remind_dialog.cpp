/*
 * Offers four preset times and a date editor, and ends by storing the choice in chosenMs_ as
 * milliseconds since the epoch and accepting. Presets and the check of a custom time are both
 * measured against now_, the time passed to the constructor.
 */
#include "desktop/chat/dialogs/remind_dialog.h"

#include <QBoxLayout>
#include <QDateTimeEdit>
#include <QLabel>
#include <QPushButton>
#include <QTimeZone>

#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

namespace {

// Same order as the cases of remindPresetTime(); the button's index links the two.
constexpr const char* kPresetKeys[] = {"remind.in_20min", "remind.in_1h", "remind.in_3h", "remind.tomorrow_9"};

}  // namespace

QDateTime remindPresetTime(int index, const QDateTime& now) {
  switch (index) {
    case 0: return now.addSecs(1200);
    case 1: return now.addSecs(3600);
    case 2: return now.addSecs(10800);
    // Goes by date, not by hours: at 01:00 on 3 May it gives 09:00 on 4 May, in the time zone of
    // `now`.
    default: return QDateTime(now.date().addDays(1), QTime(9, 0), now.timeZone());
  }
}

RemindDialog::RemindDialog(const I18n& i18n, const QDateTime& now, QWidget* parent)
    : QDialog(parent), i18n_(i18n), now_(now) {
  setWindowTitle(i18n_.tr(QStringLiteral("remind.title")));
  setObjectName(QStringLiteral("remindDialog"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(8);
  for (int i = 0; i < 4; ++i) {
    auto* button = new QPushButton(i18n_.tr(QLatin1String(kPresetKeys[i])), this);
    button->setObjectName(QStringLiteral("remindPreset%1").arg(i));
    connect(button, &QPushButton::clicked, this, [this, i] { choosePreset(i); });
    layout->addWidget(button);
  }
  layout->addSpacing(8);
  auto* custom = new QLabel(i18n_.tr(QStringLiteral("remind.custom")), this);
  custom->setObjectName(QStringLiteral("sectionTitle"));
  layout->addWidget(custom);

  QDateTime initial = now_.addSecs(3600);
  // The editor shows no seconds, so they are cut: at 14:25:40 it starts at 15:25:00, still after
  // now_.
  initial.setTime(QTime(initial.time().hour(), initial.time().minute(), 0));
  editor_ = new QDateTimeEdit(initial, this);
  editor_->setObjectName(QStringLiteral("remindCustom"));
  editor_->setCalendarPopup(true);
  editor_->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
  ok_ = new QPushButton(i18n_.tr(QStringLiteral("common.ok")), this);
  ok_->setObjectName(QStringLiteral("primaryButton"));
  connect(ok_, &QPushButton::clicked, this, &RemindDialog::acceptCustom);
  auto* row = new QHBoxLayout;
  row->addWidget(editor_, 1);
  row->addWidget(ok_, 0);
  layout->addLayout(row);

  hint_ = new QLabel(i18n_.tr(QStringLiteral("remind.past")), this);
  hint_->setObjectName(QStringLiteral("hintText"));
  hint_->setWordWrap(true);
  hint_->hide();
  layout->addWidget(hint_);
  layout->addSpacing(8);
  auto* cancel = new QPushButton(i18n_.tr(QStringLiteral("common.cancel")), this);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  layout->addWidget(cancel);

  connect(editor_, &QDateTimeEdit::dateTimeChanged, this, &RemindDialog::validate);
  // Run once by hand, as the editor got its first value before the signal was connected.
  validate();
}

void RemindDialog::choosePreset(int index) {
  // Set before accept(), whose signals may lead a listener to read it at once.
  chosenMs_ = remindPresetTime(index, now_).toMSecsSinceEpoch();
  accept();
}

// Strictly later: at 14:25:40 a choice of 14:25 fails and 14:26 passes.
bool RemindDialog::customTimeValid() const { return editor_->dateTime() > now_; }

void RemindDialog::validate() {
  const bool valid = customTimeValid();
  ok_->setEnabled(valid);
  hint_->setVisible(!valid);
}

void RemindDialog::acceptCustom() {
  if (!ok_->isEnabled()) return;
  chosenMs_ = editor_->dateTime().toMSecsSinceEpoch();
  accept();
}

}  // namespace pellumo::desktop
