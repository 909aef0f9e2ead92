/*
 * Collects a moment's text, media and audience, and hands them over in one postRequested signal
 * without sending anything itself. The user's changes go through addMedia and applyVisibility,
 * which keep the media and audience rules, and refreshState derives the media line and the Post
 * button from the result. After submit the dialog counts as posting until showError releases it;
 * showProgress keeps it in that state.
 */
#include "desktop/moments/moment_compose_dialog.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/ui/code_points.h"
#include "desktop/ui/combo_width.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/status_tone.h"

namespace pellumo::desktop {

namespace {

// Lower case and without the dot, as isVideoPath compares them. The file dialog's filter in
// chooseMedia repeats these suffixes, so the two have to change together.
const QStringList& videoSuffixes() {
  static const QStringList suffixes{QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("m4v"),
                                    QStringLiteral("3gp"), QStringLiteral("webm")};
  return suffixes;
}

}  // namespace

// Goes by the last suffix alone, in any case: "clip.MP4" is a video, and the file itself is not
// opened.
bool MomentComposeDialog::isVideoPath(const QString& path) {
  return videoSuffixes().contains(QFileInfo(path).suffix().toLower());
}

MomentComposeDialog::MomentComposeDialog(const I18n& i18n, QWidget* parent) : QDialog(parent), i18n_(i18n) {
  setObjectName(QStringLiteral("momentComposeDialog"));
  setWindowTitle(i18n_.tr(QStringLiteral("moment.compose")));
  setMinimumWidth(460);

  textBox_ = new QPlainTextEdit(this);
  textBox_->setPlaceholderText(i18n_.tr(QStringLiteral("moment.compose_hint")));
  auto* addButton = new QPushButton(i18n_.tr(QStringLiteral("moment.add_media")), this);
  addButton->setObjectName(QStringLiteral("momentAddMedia"));
  auto* caption = new QLabel(i18n_.tr(QStringLiteral("moment.who_can_see")), this);
  visibilityBox_ = new QComboBox(this);
  const char* keys[] = {"moment.visible_friends", "moment.visible_self", "moments.vis_include", "moments.vis_exclude"};
  // The value travels as item data, and visibility() and applyVisibility read it from there
  // instead of relying on the position.
  for (int value = 0; value < 4; ++value) visibilityBox_->addItem(i18n_.tr(QString::fromLatin1(keys[value])), value);
  visibilityBox_->setMinimumWidth(comboWidthForItems(visibilityBox_));
  // The media button and the audience each on a line of their own: side by side they are wider
  // than the dialog in longer languages.
  auto* mediaRow = new QHBoxLayout;
  mediaRow->addWidget(addButton);
  mediaRow->addStretch(1);
  auto* row = new QHBoxLayout;
  row->addWidget(caption);
  row->addWidget(visibilityBox_);
  row->addStretch(1);

  audienceLine_ = new QLabel(this);
  audienceLine_->setObjectName(QStringLiteral("groupInfoValue"));
  audienceLine_->setTextFormat(Qt::PlainText);
  audienceLine_->hide();
  mediaLine_ = new QLabel(this);
  mediaLine_->setObjectName(QStringLiteral("groupInfoValue"));
  mediaLine_->setTextFormat(Qt::PlainText);
  mediaLine_->setWordWrap(true);
  mediaLine_->hide();
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("groupInfoStatus"));
  status_->setTextFormat(Qt::PlainText);
  status_->setWordWrap(true);
  status_->hide();
  postButton_ = new QPushButton(i18n_.tr(QStringLiteral("moment.post")), this);
  postButton_->setObjectName(QStringLiteral("primaryButton"));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(8);
  layout->addWidget(textBox_, 1);
  layout->addLayout(mediaRow);
  layout->addLayout(row);
  layout->addWidget(audienceLine_);
  layout->addWidget(mediaLine_);
  layout->addWidget(status_);
  layout->addWidget(postButton_, 0, Qt::AlignRight);

  connect(textBox_, &QPlainTextEdit::textChanged, this, &MomentComposeDialog::refreshState);
  connect(addButton, &QPushButton::clicked, this, &MomentComposeDialog::chooseMedia);
  // activated fires only for a user's choice, so setting the index in applyVisibility does not
  // call it again. It also fires when the same entry is picked once more, which lets the user
  // reopen the audience picker.
  connect(visibilityBox_, &QComboBox::activated, this,
          [this](int index) { applyVisibility(visibilityBox_->itemData(index).toInt()); });
  connect(postButton_, &QPushButton::clicked, this, &MomentComposeDialog::submit);
  // Gives the Post button its first state: disabled, as there is neither text nor media yet.
  refreshState();
}

void MomentComposeDialog::refreshState() {
  QString line;
  if (!mediaPaths_.isEmpty()) {
    QStringList names;
    for (const QString& path : mediaPaths_) names.append(QFileInfo(path).fileName());
    line = i18n_.trCount(QStringLiteral("moment.images_count"), mediaPaths_.size(),
                         {{QStringLiteral("count"), QString::number(mediaPaths_.size())}}) +
           i18n_.tr(QStringLiteral("common.colon")) + names.join(i18n_.tr(QStringLiteral("common.enumeration")));
  }
  mediaLine_->setText(line);
  mediaLine_->setVisible(!mediaPaths_.isEmpty());
  // Text or media alone is enough, but text of nothing but spaces does not count.
  postButton_->setEnabled(!posting_ && (!textBox_->toPlainText().trimmed().isEmpty() || !mediaPaths_.isEmpty()));
}

void MomentComposeDialog::chooseMedia() {
  // The picker can run its own event loop, in which this dialog may be deleted; the guarded
  // pointer tells so before any member is touched.
  QPointer<MomentComposeDialog> self(this);
  QStringList paths;
  if (mediaPicker) {
    paths = mediaPicker();
  } else {
    const QString filter = i18n_.tr(QStringLiteral("moment.media_filter")) +
                           QStringLiteral(" (*.png *.jpg *.jpeg *.webp *.gif *.bmp *.mp4 *.mov *.m4v *.3gp *.webm)");
    paths = QFileDialog::getOpenFileNames(this, i18n_.tr(QStringLiteral("moment.add_media")), QString(), filter);
  }
  if (!self) return;
  addMedia(paths);
}

// Keeps the media either a single video or a set of at most kMaxImages images. A selection that
// breaks the video rule is refused whole, and what was attached before stays.
void MomentComposeDialog::addMedia(const QStringList& paths) {
  QStringList videos;
  QStringList images;
  for (const QString& path : paths) (isVideoPath(path) ? videos : images).append(path);
  if (!videos.isEmpty()) {
    // Two attached images and one picked video are refused, and so is a second video while one is
    // attached.
    if (!mediaPaths_.isEmpty() || !images.isEmpty() || videos.size() > 1) {
      showError(i18n_.tr(QStringLiteral("moments.video_alone")));
      return;
    }
    mediaPaths_ = videos;
    video_ = true;
    refreshState();
    return;
  }
  // An empty selection, as after a cancelled dialog, passes this test and changes nothing.
  if (video_ && !images.isEmpty()) {
    showError(i18n_.tr(QStringLiteral("moments.video_alone")));
    return;
  }
  for (const QString& path : images) {
    // The same path is attached once, even if it is picked again later.
    if (!mediaPaths_.contains(path)) mediaPaths_.append(path);
  }
  if (mediaPaths_.size() > kMaxImages) {
    // The earliest images are kept and the surplus is cut from the end, with the error shown as a
    // notice. showError refreshes the media line as well.
    mediaPaths_ = mediaPaths_.mid(0, kMaxImages);
    showError(i18n_.tr(QStringLiteral("moment.too_many_images")));
    return;
  }
  refreshState();
}

// Commits a choice only once it is complete. Values 0 and 1 need no audience and clear the old
// one; the other two need at least one picked entry.
void MomentComposeDialog::applyVisibility(int value) {
  const int index = visibilityBox_->findData(value);
  if (index < 0) return;
  if (value == 0 || value == 1) {
    audience_.clear();
  } else {
    QPointer<MomentComposeDialog> self(this);
    const QStringList picked = audiencePicker ? audiencePicker(value) : QStringList();
    if (!self) return;
    if (picked.isEmpty()) {
      // The box already shows the new entry at this point, so it is set back to the last accepted
      // one. audience_ has not been touched and still matches it. A missing picker is treated like
      // a cancelled one.
      visibilityBox_->setCurrentIndex(lastVisibilityIndex_);
      return;
    }
    audience_ = picked;
  }
  visibilityBox_->setCurrentIndex(index);
  lastVisibilityIndex_ = index;
  audienceLine_->setText(audience_.isEmpty() ? QString()
                                             : i18n_.trCount(QStringLiteral("moment.audience_count"), audience_.size(),
                                                        {{QStringLiteral("count"), QString::number(audience_.size())}}));
  audienceLine_->setVisible(!audience_.isEmpty());
}

void MomentComposeDialog::submit() {
  const QString text = textBox_->toPlainText().trimmed();
  // Stops a second request while the first is still on its way.
  if (posting_) return;
  if (text.isEmpty() && mediaPaths_.isEmpty()) {
    showError(i18n_.tr(QStringLiteral("moment.empty_post")));
    return;
  }
  // Counts code points, not QChars: an emoji outside the basic plane takes two QChars but counts
  // as one.
  if (codePointCount(text) > kMaxTextPoints) {
    showError(i18n_.tr(QStringLiteral("moment.text_too_long")));
    return;
  }
  // The posting state is set before the signal goes out, so a receiver that reports a failure at
  // once through showError is not overwritten afterwards.
  posting_ = true;
  postButton_->setEnabled(false);
  setErrorTone(status_, false);
  status_->setText(i18n_.tr(QStringLiteral("moment.posting")));
  status_->show();
  emit postRequested(text, mediaPaths_, visibility(), audience_, video_);
}

// Also locks the Post button, so progress reported from outside blocks a second post. An empty
// text hides the status line but keeps the lock.
void MomentComposeDialog::showProgress(const QString& text) {
  posting_ = true;
  postButton_->setEnabled(false);
  setErrorTone(status_, false);
  status_->setText(text);
  status_->setVisible(!text.isEmpty());
}

void MomentComposeDialog::showError(const QString& text) {
  // Cleared before refreshState, which would otherwise leave the button disabled. Text and media
  // are kept, so the user can correct them and post again.
  posting_ = false;
  setErrorTone(status_, true);
  status_->setText(text);
  status_->setVisible(!text.isEmpty());
  refreshState();
}

// Setting the text fires textChanged, which updates the Post button through refreshState.
void MomentComposeDialog::setText(const QString& text) { textBox_->setPlainText(text); }
int MomentComposeDialog::visibility() const { return visibilityBox_->currentData().toInt(); }
// isHidden tells whether the label itself was hidden, so the text can be read even before the
// dialog is on screen; isVisible would be false then.
QString MomentComposeDialog::statusText() const { return status_->isHidden() ? QString() : status_->text(); }
bool MomentComposeDialog::postEnabled() const { return postButton_->isEnabled(); }
QString MomentComposeDialog::mediaLineText() const { return mediaLine_->isHidden() ? QString() : mediaLine_->text(); }
QString MomentComposeDialog::audienceLineText() const {
  return audienceLine_->isHidden() ? QString() : audienceLine_->text();
}

}  // namespace pellumo::desktop
