// The profile pane of the Me area: the own profile's fields, the avatar actions and the QR card.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "desktop/capture/my_qr_card.h"
#include "desktop/directory/avatar_binding.h"
#include "desktop/directory/my_profile.h"
#include "desktop/settings/pages/me_detail.h"
#include "desktop/ui/flow_layout.h"
#include "desktop/ui/fold_row_layout.h"
#include "desktop/ui/form_fit.h"
#include "desktop/ui/avatar_video_view.h"
#include "desktop/ui/code_points.h"
#include "desktop/ui/combo_width.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/wrapping_button.h"

namespace pellumo::desktop {
namespace {

// Builds the form for the user's own profile and carries its edits to profile_. A save button and
// Enter in its field run the same lambda, which hands the text to a save method; that puts the
// text back into the field and calls a setter, and profileReply turns the reply code into a toast.
// Replies hold a QPointer to the page, so one that arrives after the page is gone does nothing.
// The QR card stays hidden until showMyQrCode fills it, and the loaded code text is kept in
// qrText_ for copying and to avoid loading it again.
QLabel* profileLabel(const char* name, const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  return label;
}

// A caption longer than the pane is wide (a long translation) wraps within its button.
QPushButton* profileButton(const QString& text, const char* name, QWidget* parent) {
  auto* button = new WrappingButton(text, parent);
  // With a null name the button keeps an empty object name, so style rules that select by object
  // name do not match it.
  if (name != nullptr) button->setObjectName(QLatin1String(name));
  return button;
}

// A field with its save button; too narrow for both, the button goes under the field.
FoldRowLayout* savingRow() {
  // Made without a parent: the layout it is added to takes ownership, so the caller must add it to
  // one.
  auto* row = new FoldRowLayout(nullptr, 8, 8);
  row->setFoldToTrailingSide(true);
  return row;
}

// The first `count` code points of the text.
QString leftCodePoints(const QString& text, int count) {
  // Steps through UTF-16 units but counts code points, so a surrogate pair is never cut in half.
  // For "a", an emoji and "b" with a count of 2, units goes to 1 and then 3, and left(3) keeps "a"
  // and the whole emoji. A high surrogate at the very end counts as one unit, which keeps the
  // index inside the text.
  int units = 0;
  for (int points = 0; points < count && units < text.size(); ++points)
    units += (text.at(units).isHighSurrogate() && units + 1 < text.size()) ? 2 : 1;
  return text.left(units);
}

}  // namespace

QWidget* MeDetail::buildProfilePage() {
  auto* page = new QWidget(this);
  auto tr = [this](const char* key) { return i18n_.tr(QLatin1String(key)); };

  auto* title = profileLabel("contactName", tr("me.profile"), page);
  nicknameEdit_ = new QLineEdit(page);
  nicknameEdit_->setObjectName(QStringLiteral("contactSearch"));
  // This limit counts UTF-16 units, while kNicknameMax counts code points, so onNicknameEdited
  // checks that one separately.
  nicknameEdit_->setMaxLength(64);
  auto* nickSave = profileButton(tr("me.save"), "primaryButton", page);
  auto* nickRow = savingRow();
  nickRow->addWidget(nicknameEdit_, 1);
  nickRow->addWidget(nickSave);

  auto* form = new QFormLayout;
  form->setRowWrapPolicy(QFormLayout::WrapLongRows);

  avatarLabel_ = profileLabel("contactAvatar", QString(), page);
  avatarLabel_->setFixedSize(64, 64);
  avatarLabel_->setAlignment(Qt::AlignCenter);
  auto* avatarPick = profileButton(tr("group.choose_avatar"), "meAvatarPick", page);
  auto* avatarRow = new QHBoxLayout;
  avatarRow->setSpacing(12);
  avatarRow->addWidget(avatarLabel_);
  avatarRow->addWidget(avatarPick, 0, Qt::AlignVCenter);
  avatarRow->addStretch();
  form->addRow(tr("me.avatar"), avatarRow);

  auto* videoSet = profileButton(tr("me.avatar_video_set"), "meAvatarVideoSet", page);
  avatarVideoRemove_ = profileButton(tr("me.avatar_video_remove"), "meAvatarVideoRemove", page);
  // Side by side where they fit, the second under the first where they do not.
  auto* videoLine = new FlowLayout(nullptr, 8, 8);
  videoLine->addWidget(videoSet);
  videoLine->addWidget(avatarVideoRemove_);
  auto* videoHint = profileLabel("contactSub", tr("me.avatar_video_hint"), page);
  videoHint->setWordWrap(true);
  auto* videoBlock = new QVBoxLayout;
  videoBlock->setSpacing(4);
  videoBlock->addLayout(videoLine);
  videoBlock->addWidget(videoHint);
  form->addRow(tr("me.avatar_video"), videoBlock);

  patSuffixEdit_ = new QLineEdit(page);
  patSuffixEdit_->setObjectName(QStringLiteral("mePatSuffix"));
  patSuffixEdit_->setMaxLength(40);
  auto* patSave = profileButton(tr("me.save"), nullptr, page);
  // Narrow, the save button goes under the field.
  auto* patLine = new FoldRowLayout(nullptr, 8, 8);
  // The two lead items are the prefix label and the field; the save button is the third.
  patLine->setLeadCount(2);
  patLine->setFoldToTrailingSide(true);
  patLine->addWidget(profileLabel("contactSub", tr("me.pat_suffix_prefix"), page));
  patLine->addWidget(patSuffixEdit_, 1);
  patLine->addWidget(patSave);
  auto* patHint = profileLabel("contactSub", tr("me.pat_suffix_hint"), page);
  patHint->setWordWrap(true);
  auto* patBlock = new QVBoxLayout;
  patBlock->setSpacing(4);
  patBlock->addLayout(patLine);
  patBlock->addWidget(patHint);
  form->addRow(tr("me.pat_suffix"), patBlock);

  auto* userBox = new QWidget(page);
  // Narrow (a long translation of "Copy"), the copy button goes under the ID.
  auto* userLine = new FoldRowLayout(userBox, 8, 8);
  userLine->setFoldToTrailingSide(true);
  // A layout set on a widget takes the style's margins by default, which would indent this row
  // against the other form rows.
  userLine->setContentsMargins(0, 0, 0, 0);
  usernameLabel_ = profileLabel("contactValue", QString(), userBox);
  // A label guesses the format by default; plain text keeps a username that looks like markup from
  // being rendered as such.
  usernameLabel_->setTextFormat(Qt::PlainText);
  usernameLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  usernameLabel_->setToolTip(tr("me.username_readonly"));
  copyUsernameButton_ = profileButton(tr("me.username_copy"), "meUsernameCopy", userBox);
  userLine->addWidget(usernameLabel_, 1);
  userLine->addWidget(copyUsernameButton_);
  form->addRow(tr("me.username"), userBox);

  phoneLabel_ = profileLabel("contactValue", QString(), page);
  phoneLabel_->setTextFormat(Qt::PlainText);
  form->addRow(tr("me.phone"), phoneLabel_);

  genderCombo_ = new QComboBox(page);
  genderCombo_->setObjectName(QStringLiteral("meGender"));
  genderCombo_->addItem(tr("me.gender_male"), 1);
  genderCombo_->addItem(tr("me.gender_female"), 2);
  genderCombo_->setPlaceholderText(tr("me.username_unset"));
  // The first addItem made "male" current. The placeholder shows only at index -1, so the
  // selection is cleared after the items are in.
  genderCombo_->setCurrentIndex(-1);
  // Measured after the items are added: a measured width of 90 gives 120, and one of 150 stays
  // 150.
  genderCombo_->setMinimumWidth(std::max(120, comboWidthForItems(genderCombo_)));
  auto* genderRow = new QHBoxLayout;
  genderRow->addWidget(genderCombo_);
  genderRow->addStretch();
  form->addRow(tr("me.gender"), genderRow);

  regionEdit_ = new QLineEdit(page);
  regionEdit_->setObjectName(QStringLiteral("meRegion"));
  regionEdit_->setPlaceholderText(tr("me.region_hint"));
  regionEdit_->setMaxLength(128);
  auto* regionSave = profileButton(tr("me.save"), nullptr, page);
  auto* regionRow = savingRow();
  regionRow->addWidget(regionEdit_, 1);
  regionRow->addWidget(regionSave);
  form->addRow(tr("contacts.region"), regionRow);

  bioEdit_ = new QLineEdit(page);
  bioEdit_->setObjectName(QStringLiteral("meBio"));
  bioEdit_->setMaxLength(400);
  // The visible hint is a separate label, so the field carries the same text for screen readers.
  bioEdit_->setAccessibleDescription(tr("me.bio_hint"));
  auto* bioSave = profileButton(tr("me.save"), nullptr, page);
  auto* bioRow = savingRow();
  bioRow->addWidget(bioEdit_, 1);
  bioRow->addWidget(bioSave);
  // The hint with its limit is longer than the field in many languages: it wraps under the field,
  // where it also stays while the user types, instead of a placeholder cut at the field's end.
  auto* bioHint = profileLabel("contactSub", tr("me.bio_hint"), page);
  bioHint->setWordWrap(true);
  auto* bioBlock = new QVBoxLayout;
  bioBlock->setSpacing(4);
  bioBlock->addLayout(bioRow);
  bioBlock->addWidget(bioHint);
  form->addRow(tr("me.bio"), bioBlock);

  auto* qrButton = profileButton(tr("me.qrcode"), nullptr, page);
  form->addRow(tr("me.qrcode"), qrButton);

  qrContainer_ = new QWidget(page);
  auto* qrLayout = new QVBoxLayout(qrContainer_);
  qrLayout->setContentsMargins(0, 0, 0, 0);
  qrCard_ = new MyQrCard(i18n_, qrContainer_);
  auto* qrCopy = profileButton(tr("me.qrcode_copy"), nullptr, qrContainer_);
  qrLayout->addWidget(qrCard_, 0, Qt::AlignHCenter);
  qrLayout->addWidget(qrCopy, 0, Qt::AlignHCenter);
  qrContainer_->hide();

  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(16);
  layout->addWidget(title);
  layout->addLayout(nickRow);
  layout->addLayout(form);
  layout->addWidget(qrContainer_);
  wrapFormWhenNarrow(form, page, kNarrowFormWidth);
  // Has to follow the creation of the buttons. findChildren searches the whole tree, so the
  // buttons inside userBox and qrContainer_ get the height as well.
  for (QPushButton* button : page->findChildren<QPushButton*>()) button->setMinimumHeight(32);

  // textEdited fires for the user's edits and not for setText, so the setText calls in
  // onNicknameEdited and saveNickname do not lead back here.
  connect(nicknameEdit_, &QLineEdit::textEdited, this, &MeDetail::onNicknameEdited);
  auto saveNick = [this] { saveNickname(nicknameEdit_->text()); };
  connect(nickSave, &QPushButton::clicked, this, saveNick);
  connect(nicknameEdit_, &QLineEdit::returnPressed, this, saveNick);
  auto saveBioNow = [this] { saveBio(bioEdit_->text()); };
  connect(bioSave, &QPushButton::clicked, this, saveBioNow);
  connect(bioEdit_, &QLineEdit::returnPressed, this, saveBioNow);
  auto saveRegionNow = [this] { saveRegion(regionEdit_->text()); };
  connect(regionSave, &QPushButton::clicked, this, saveRegionNow);
  connect(regionEdit_, &QLineEdit::returnPressed, this, saveRegionNow);
  auto savePat = [this] { savePatSuffix(patSuffixEdit_->text()); };
  connect(patSave, &QPushButton::clicked, this, savePat);
  connect(patSuffixEdit_, &QLineEdit::returnPressed, this, savePat);
  // activated fires only when the user picks an item, so setting the index from code saves nothing
  // and no applying_ check is needed. The item data, 1 or 2, is what gets saved, not the row
  // index.
  connect(genderCombo_, &QComboBox::activated, this,
          [this](int index) { saveGender(genderCombo_->itemData(index, Qt::UserRole).toInt()); });
  connect(avatarPick, &QPushButton::clicked, this, &MeDetail::avatarChangeRequested);
  connect(videoSet, &QPushButton::clicked, this, &MeDetail::avatarVideoChangeRequested);
  connect(avatarVideoRemove_, &QPushButton::clicked, this, &MeDetail::avatarVideoRemoveRequested);
  connect(copyUsernameButton_, &QPushButton::clicked, this, &MeDetail::copyUsername);
  connect(qrButton, &QPushButton::clicked, this, &MeDetail::showMyQrCode);
  connect(qrCopy, &QPushButton::clicked, this, &MeDetail::copyQrText);
  connect(qrCard_, &MyQrCard::saved, this, [this](bool ok) {
    toast(i18n_.tr(ok ? QStringLiteral("files.saved") : QStringLiteral("files.save_failed")));
  });

  // The 8 is the same value that bindProfileAvatar passes to bindAvatar for this label.
  avatarVideo_ = new AvatarVideoView(avatarLabel_, 8);
  return wrapMeCard(page, this);
}

void MeDetail::bindProfileAvatar() {
  // Stands in when there is no profile: its empty nickname leads to the "unnamed" text, and the
  // lines below need no null check. It must live as long as the reference to it.
  const OwnProfile empty;
  const OwnProfile& own = profile_ ? profile_->profile() : empty;
  const QString name = own.nickname.isEmpty() ? i18n_.tr(QStringLiteral("contacts.unnamed")) : own.nickname;
  bindAvatar(avatarLabel_, own.id, name, 8);
}

// Cuts the text as soon as an edit takes it past the limit; a text of exactly kNicknameMax code
// points passes. setText also moves the cursor to the end, even after an edit in the middle.
void MeDetail::onNicknameEdited(const QString& text) {
  if (codePointCount(text) <= kNicknameMax) return;
  nicknameEdit_->setText(leftCodePoints(text, kNicknameMax));
  toast(i18n_.tr(QStringLiteral("me.nickname_too_long")));
}

// Code 0 reports success, and 1001 shows the field's own message if the caller gave a key. With a
// null key, 1001 gets the general error text like the other codes.
void MeDetail::profileReply(const char* invalidKey, int code) {
  if (code == 0) {
    toast(i18n_.tr(QStringLiteral("me.saved")));
    return;
  }
  if (code == 1001 && invalidKey != nullptr) {
    toast(i18n_.tr(QLatin1String(invalidKey)));
    return;
  }
  toast(replyErrorText(code, i18n_));
}

void MeDetail::saveNickname(const QString& text) {
  // Set before the checks, so a rejected text stays in the field for the user to correct.
  nicknameEdit_->setText(text);
  // A nickname of spaces alone trims to nothing and is refused as empty.
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) {
    toast(i18n_.tr(QStringLiteral("me.nickname_empty")));
    return;
  }
  // Still needed although typing is cut at the limit: that cut hangs on textEdited, so a text that
  // reaches this method another way has not passed it. Spaces around the name do not count here.
  if (codePointCount(trimmed) > kNicknameMax) {
    toast(i18n_.tr(QStringLiteral("me.nickname_too_long")));
    return;
  }
  // Comes after the checks, so their messages appear even without a profile.
  if (!profile_) return;
  QPointer<MeDetail> self(this);
  profile_->setNickname(text, [self](int code) {
    if (self) self->profileReply("me.nickname_invalid", code);
  });
}

// Makes no length check of its own; a 1001 reply shows the "too long" message. Unlike an empty
// nickname, an empty bio is passed on to the setter.
void MeDetail::saveBio(const QString& text) {
  bioEdit_->setText(text);
  if (!profile_) return;
  QPointer<MeDetail> self(this);
  profile_->setBio(text, [self](int code) {
    if (self) self->profileReply("me.bio_too_long", code);
  });
}

// Works like saveBio: an empty region is passed on too, and a 1001 reply is reported as too long.
void MeDetail::saveRegion(const QString& text) {
  regionEdit_->setText(text);
  if (!profile_) return;
  QPointer<MeDetail> self(this);
  profile_->setRegion(text, [self](int code) {
    if (self) self->profileReply("me.region_too_long", code);
  });
}

// An empty suffix is not refused here, and a 1001 reply is reported as too long.
void MeDetail::savePatSuffix(const QString& text) {
  patSuffixEdit_->setText(text.trimmed());
  if (!profile_) return;
  QPointer<MeDetail> self(this);
  profile_->setPatSuffix(text, [self](int code) {
    if (self) self->profileReply("me.pat_suffix_too_long", code);
  });
}

void MeDetail::saveGender(int gender) {
  if (!profile_) return;
  QPointer<MeDetail> self(this);
  profile_->setGender(gender, [self](int code) {
    // A choice from a fixed list has no message of its own for 1001, so the null key selects the
    // general error text.
    if (self) self->profileReply(nullptr, code);
  });
}

void MeDetail::copyUsername() {
  // Without a username the clipboard keeps its content and no "copied" toast appears.
  if (!profile_ || profile_->profile().username.isEmpty()) return;
  QApplication::clipboard()->setText(profile_->profile().username);
  toast(i18n_.tr(QStringLiteral("common.copied")));
}

void MeDetail::copyQrText() {
  // qrText_ stays empty until a load has succeeded, so a click before that leaves the clipboard
  // alone.
  if (qrText_.isEmpty()) return;
  QApplication::clipboard()->setText(qrText_);
  toast(i18n_.tr(QStringLiteral("me.qrcode_copied")));
}

void MeDetail::showMyQrCode() {
  qrContainer_->show();
  // The cast gives null if the first page is not a scroll area; then the card is shown without
  // scrolling to it.
  if (auto* area = qobject_cast<QScrollArea*>(pages_->widget(0))) {
    QPointer<QScrollArea> guard(area);
    QPointer<QWidget> container(qrContainer_);
    // The container was shown just now and the layout has not placed it yet. Waiting for the next
    // turn of the event loop lets the scroll use its new position. With area as the context
    // object, the timer does not fire once the area is gone.
    QTimer::singleShot(0, area, [guard, container] {
      if (guard && container) guard->ensureWidgetVisible(container, 0, 24);
    });
  }
  const QString name = profile_ ? profile_->profile().nickname : QString();
  const QString region = profile_ ? profile_->profile().region : QString();
  const QPixmap pixmap = avatarLabel_->pixmap();
  // Done on every call, before the early return below, so the card picks up a changed name, avatar
  // or region even when the code text is already loaded. Without a pixmap on the label the card
  // gets a null image.
  qrCard_->setProfile(name, pixmap.isNull() ? QImage() : pixmap.toImage(), region);
  // Loads only while qrText_ is empty. A failed load leaves it empty, so the next click on the QR
  // button tries again.
  if (!qrText_.isEmpty() || !profile_) return;
  QPointer<MeDetail> self(this);
  profile_->loadQrText([self](int code, const QString& text) {
    if (!self) return;
    if (code != 0) {
      self->toast(replyErrorText(code, self->i18n_));
      return;
    }
    self->qrText_ = text;
    self->qrCard_->setQrText(text);
  });
}

}  // namespace pellumo::desktop
