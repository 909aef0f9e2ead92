/*
 * Builds the new-channel form, checks the input and emits submitted() with cleaned values; it
 * sends nothing itself. A submit that passes locks the fields before the signal goes out, and they
 * stay locked until showError() or setBusy(false) is called. Nothing here closes the dialog on
 * success. The choice in the type box decides whether the username row is shown, checked and
 * passed on.
 */
#include "desktop/channels/channel_create_dialog.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "desktop/channels/channel.h"
#include "desktop/channels/channel_creation.h"
#include "desktop/ui/combo_width.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

namespace {

// Counted in UTF-16 units, where one character may take two: 64 characters need at most 128. The
// field therefore never cuts a valid name short, and submit() enforces the real limit in code
// points.
constexpr int kNameMaxUnits = 128;
constexpr int kNameMaxCodePoints = 64;

}  // namespace

ChannelCreateDialog::ChannelCreateDialog(const I18n& i18n, QWidget* parent) : QDialog(parent), i18n_(i18n) {
  setObjectName(QStringLiteral("channelCreateDialog"));
  setWindowTitle(i18n.tr(QStringLiteral("channel.create")));
  setMinimumWidth(380);

  nameEdit_ = new QLineEdit(this);
  nameEdit_->setObjectName(QStringLiteral("channelName"));
  nameEdit_->setPlaceholderText(i18n.tr(QStringLiteral("channel.name")));
  nameEdit_->setMaxLength(kNameMaxUnits);

  typeBox_ = new QComboBox(this);
  typeBox_->setObjectName(QStringLiteral("channelType"));
  // The attached data, not the translated label, tells the types apart. The order matters as well:
  // setPublic() relies on private being 0 and public 1.
  typeBox_->addItem(i18n.tr(QStringLiteral("channel.private")), QStringLiteral("private"));
  typeBox_->addItem(i18n.tr(QStringLiteral("channel.public")), QStringLiteral("public"));
  typeBox_->setCurrentIndex(0);
  // Qt's size hint leaves out part of the style sheet's padding: a long choice would lose a letter.
  typeBox_->setMinimumWidth(comboWidthForItems(typeBox_));
  // Connected only after the items are in: adding the first one changes the current index, and
  // updateUsernameRow() would then use labels and fields that do not exist yet.
  connect(typeBox_, &QComboBox::currentIndexChanged, this, &ChannelCreateDialog::updateUsernameRow);

  usernameLabel_ = new QLabel(i18n.tr(QStringLiteral("channel.username")), this);
  usernameEdit_ = new QLineEdit(this);
  usernameEdit_->setObjectName(QStringLiteral("channelUsername"));
  usernameEdit_->setPlaceholderText(i18n.tr(QStringLiteral("channel.username_hint")));
  // Keeps usernames left to right even when the interface language runs the other way.
  usernameEdit_->setLayoutDirection(Qt::LeftToRight);

  auto* hint = new QLabel(i18n.tr(QStringLiteral("channel.create_hint")), this);
  hint->setObjectName(QStringLiteral("contactSub"));
  hint->setWordWrap(true);

  errorLabel_ = new QLabel(this);
  errorLabel_->setObjectName(QStringLiteral("errorText"));
  errorLabel_->setWordWrap(true);
  // Texts given to showError() appear literally, without being read as markup.
  errorLabel_->setTextFormat(Qt::PlainText);
  errorLabel_->hide();

  auto* cancel = new QPushButton(i18n.tr(QStringLiteral("common.cancel")), this);
  cancel->setAutoDefault(false);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  createButton_ = new QPushButton(i18n.tr(QStringLiteral("channel.create_submit")), this);
  createButton_->setObjectName(QStringLiteral("primaryButton"));
  createButton_->setDefault(true);
  connect(createButton_, &QPushButton::clicked, this, &ChannelCreateDialog::submit);
  connect(nameEdit_, &QLineEdit::returnPressed, this, &ChannelCreateDialog::submit);
  connect(usernameEdit_, &QLineEdit::returnPressed, this, &ChannelCreateDialog::submit);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(12);
  auto* form = new QFormLayout;
  form->setSpacing(8);
  form->addRow(i18n.tr(QStringLiteral("channel.name")), nameEdit_);
  form->addRow(i18n.tr(QStringLiteral("channel.type")), typeBox_);
  form->addRow(usernameLabel_, usernameEdit_);
  layout->addLayout(form);
  layout->addWidget(hint);
  layout->addWidget(errorLabel_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cancel);
  buttons->addWidget(createButton_);
  layout->addLayout(buttons);

  // Private is preselected without a signal reaching the slot, so the username row has to be
  // hidden here once.
  updateUsernameRow();
}

bool ChannelCreateDialog::isPublicSelected() const {
  return typeBox_->currentData().toString() == QLatin1String("public");
}

void ChannelCreateDialog::updateUsernameRow() {
  const bool isPublic = isPublicSelected();
  usernameLabel_->setVisible(isPublic);
  usernameEdit_->setVisible(isPublic);
  // The message may be about the username of the type just left, so a change of type drops it.
  errorLabel_->hide();
}

void ChannelCreateDialog::setErrorText(const QString& text) {
  errorLabel_->setText(text);
  errorLabel_->setVisible(!text.isEmpty());
}

void ChannelCreateDialog::submit() {
  // Enter in a field can arrive twice, through returnPressed and through the default button; once
  // the first has passed the checks, the second stops here.
  if (busy_) return;
  const QString name = nameEdit_->text().trimmed();
  if (name.isEmpty()) {
    setErrorText(i18n_.tr(QStringLiteral("channel.name_empty")));
    return;
  }
  if (trimmedCodePointCount(name) > kNameMaxCodePoints) {
    setErrorText(i18n_.tr(QStringLiteral("channel.name_too_long")));
    return;
  }
  const bool isPublic = isPublicSelected();
  // The normalized form is both checked and emitted, not the text as typed. It is computed for a
  // private channel too but ignored, so leftover text in the hidden field blocks nothing.
  const QString username = normalizeChannelUsername(usernameEdit_->text());
  if (isPublic && !isValidChannelUsername(username)) {
    setErrorText(i18n_.tr(QStringLiteral("channel.username_invalid")));
    return;
  }
  errorLabel_->hide();
  // Must come before the signal: a receiver that calls showError() at once unlocks the form, and
  // locking afterwards would leave it stuck.
  setBusy(true);
  if (isPublic) {
    emit submitted(name, QStringLiteral("public"), username);
  } else {
    emit submitted(name, QStringLiteral("private"), QString());
  }
}

void ChannelCreateDialog::setBusy(bool busy) {
  busy_ = busy;
  // The cancel button is not in this list, so the user can still leave while an answer is awaited.
  for (QWidget* w : {static_cast<QWidget*>(createButton_), static_cast<QWidget*>(nameEdit_),
                     static_cast<QWidget*>(typeBox_), static_cast<QWidget*>(usernameEdit_)}) {
    w->setEnabled(!busy);
  }
}

void ChannelCreateDialog::showError(const QString& text) {
  // Unlocks first, so the user can correct the input and submit again.
  setBusy(false);
  setErrorText(text);
}

void ChannelCreateDialog::setName(const QString& name) { nameEdit_->setText(name); }

void ChannelCreateDialog::setUsername(const QString& username) { usernameEdit_->setText(username); }

void ChannelCreateDialog::setPublic(bool isPublic) { typeBox_->setCurrentIndex(isPublic ? 1 : 0); }

// Asks for the field's own hidden flag, as isVisible() would be false for as long as the dialog
// itself is not shown.
bool ChannelCreateDialog::usernameShown() const { return !usernameEdit_->isHidden(); }

QString ChannelCreateDialog::shownError() const {
  // A hidden label may still hold an old message, which must not be reported as current.
  return errorLabel_->isHidden() ? QString() : errorLabel_->text();
}

}  // namespace pellumo::desktop
