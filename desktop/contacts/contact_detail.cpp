/*
 * Shows one contact as a scrolling card and turns clicks on it into signals that carry the
 * contact's id. setFriend makes a contact the current one and fills in what the contact book
 * knows; the profile, avatar video and album pictures come later and are ignored when their user
 * id is no longer the current one. Edits are only requested here: the shown remark, tags and star
 * change when setFriend is called again, while showError and showNotice share one result line.
 * Blocking and deleting take two clicks, and the longer question on the button can make
 * fitActionRow break its text or move the delete button to another row.
 */
#include "desktop/contacts/contact_detail.h"

#include <QEvent>
#include <QFormLayout>
#include <QHash>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "desktop/contacts/contact_list.h"
#include "desktop/contacts/friend_edits.h"
#include "desktop/directory/avatar_binding.h"
#include "desktop/ui/eliding_label.h"
#include "desktop/ui/flow_layout.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/line_icons.h"
#include "desktop/ui/picture_loader.h"
#include "desktop/ui/reading_direction.h"
#include "desktop/ui/wrapping_button.h"

namespace pellumo::desktop {
namespace {

constexpr int kButtonSpacing = 8;

// The length is passed along, so the text need not end at a null byte.
QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// An unknown or empty source gives an empty key, and setFriend then hides the source row instead
// of showing a raw value.
QString sourceKey(const std::string& source) {
  static const QHash<QString, QString> keys = {
      {QStringLiteral("search"), QStringLiteral("contacts.source.search")},
      {QStringLiteral("qrcode"), QStringLiteral("contacts.source.qrcode")},
      {QStringLiteral("group"), QStringLiteral("contacts.source.group")},
      {QStringLiteral("card"), QStringLiteral("contacts.source.card")},
      {QStringLiteral("phone"), QStringLiteral("contacts.source.phone")},
  };
  return keys.value(fromUtf8(source));
}

// Plain text is forced because these labels show text that other users wrote; with automatic
// detection a bio containing tags would be rendered as rich text.
QLabel* selectableLabel(const QString& objectName, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(objectName);
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// The fixed policy keeps the button at its size hint, so a layout neither stretches nor squeezes
// it, and fitActionRow can reckon with the hint as the real width.
QPushButton* fixedButton(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return button;
}

// The whole text of an action button whose shown text may be broken into lines.
const char kWholeText[] = "wholeText";

// `text` broken into lines that fit a button of at most `width`, its padding included; one line
// where it fits.
QString linesWithin(const QString& text, const QPushButton& button, int width) {
  const QFontMetrics metrics(button.font());
  int widest = 0;
  for (const QString& line : button.text().split(u'\n')) widest = std::max(widest, metrics.horizontalAdvance(line));
  // The size hint belongs to the text now on the button, so the hint less that text's widest line
  // is the padding. With a hint of 200, a widest line of 160 and a `width` of 300, the padding is
  // 40 and 260 is left for text. When nothing is left, the text is returned unbroken.
  const int room = width - std::max(0, button.sizeHint().width() - widest);
  if (room <= 0 || metrics.horizontalAdvance(text) <= room) return text;
  QTextLayout layout(text, button.font());
  QStringList lines;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // The width has to be set before the line's start and length are read, since setting it is
    // what decides how much text the line takes. Trimming drops the space at the break, which
    // would put the line off centre.
    line.setLineWidth(room);
    lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
  }
  layout.endLayout();
  return lines.join(u'\n');
}

// Buttons side by side that wrap onto further lines where a long translation would not fit.
QWidget* wrappingRow(std::initializer_list<QWidget*> buttons, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* flow = new FlowLayout(row, kButtonSpacing, kButtonSpacing);
  flow->setContentsMargins(0, 0, 0, 0);
  for (QWidget* button : buttons) {
    // The buttons were created as children of the card; from here on the row owns them and shows
    // or hides them with itself.
    button->setParent(row);
    flow->addWidget(button);
  }
  return row;
}

// What a label stands for: the whole text of one that ends its text in "…".
QString wholeText(const QLabel* label) {
  const auto* eliding = qobject_cast<const ElidingLabel*>(label);
  return eliding != nullptr ? eliding->fullText() : label->text();
}

// A style sheet rule that selects on a dynamic property is not evaluated again when the property
// changes, so the widget is polished anew. Call it after setting the property.
void repolish(QWidget* widget) {
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
}

}  // namespace

// Values other than 1 and 2 give an empty string, and applyProfile hides the label for that.
QString genderMark(int gender) {
  if (gender == 1) return QString(QChar(0x2642));
  if (gender == 2) return QString(QChar(0x2640));
  return {};
}

ContactDetail::ContactDetail(const I18n& i18n, QWidget* parent) : QWidget(parent), i18n_(i18n) {
  setObjectName(QStringLiteral("contactDetail"));
  // The pane is only the first parent; the card moves into the scroll area's content further down,
  // once that exists.
  auto* card = new QWidget(this);
  card->setObjectName(QStringLiteral("contactCard"));
  card->setMaximumWidth(720);

  avatar_ = new QLabel(card);
  avatar_->setObjectName(QStringLiteral("contactAvatar"));
  avatar_->setFixedSize(56, 56);
  avatar_->setAlignment(Qt::AlignCenter);
  // A long name ends in "…" rather than widen the card past its pane; its tool tip tells it whole.
  name_ = new ElidingLabel(card);
  name_->setObjectName(QStringLiteral("contactName"));
  gender_ = selectableLabel(QStringLiteral("genderMark"), card);
  gender_->hide();
  vip_ = selectableLabel(QStringLiteral("vipBadge"), card);
  vip_->setText(i18n_.tr(QStringLiteral("vip.badge")));
  vip_->hide();
  // The nickname may be one long word: it ends in "…" as the name does.
  nickname_ = new ElidingLabel(card);
  nickname_->setObjectName(QStringLiteral("contactSub"));
  username_ = selectableLabel(QStringLiteral("contactSub"), card);
  online_ = selectableLabel(QStringLiteral("contactOnline"), card);
  // A remark is a name: one long word ends in "…" rather than widen the card.
  remarkValue_ = new ElidingLabel(card);
  remarkValue_->setObjectName(QStringLiteral("contactValue"));
  tagsValue_ = selectableLabel(QStringLiteral("contactValue"), card);
  regionValue_ = selectableLabel(QStringLiteral("contactValue"), card);
  bioValue_ = selectableLabel(QStringLiteral("contactValue"), card);
  sourceValue_ = selectableLabel(QStringLiteral("contactValue"), card);
  // Every line under the name and every value wraps: a long translation ("Über die Suche
  // hinzugefügt") or a long remark takes another line instead of widening the card past its pane.
  for (QLabel* line : {username_, online_, tagsValue_, regionValue_, bioValue_, sourceValue_})
    line->setWordWrap(true);

  auto* album = new QPushButton(card);
  setChevronText(album, Chevron::Forward);
  album->setObjectName(QStringLiteral("contactAlbum"));
  album->setFlat(true);
  album->setCursor(Qt::PointingHandCursor);

  message_ = fixedButton(i18n_.tr(QStringLiteral("contacts.send_message")), card);
  message_->setObjectName(QStringLiteral("primaryButton"));
  voice_ = fixedButton(QString(), card);
  setButtonLineIcon(voice_, 55, 16);
  voice_->setText(i18n_.tr(QStringLiteral("call.voice")));
  voice_->hide();
  video_ = fixedButton(QString(), card);
  setButtonLineIcon(video_, 56, 16);
  video_->setText(i18n_.tr(QStringLiteral("call.video")));
  video_->hide();
  // Their row wraps them onto lines of their own; a caption longer than the card wraps within it.
  auto* remarkTags = new WrappingButton(i18n_.tr(QStringLiteral("contacts.remark_tags_title")), card);
  star_ = new WrappingButton(QString(), card);
  block_ = fixedButton(i18n_.tr(QStringLiteral("contacts.block")), card);
  delete_ = fixedButton(i18n_.tr(QStringLiteral("contacts.delete")), card);
  delete_->setObjectName(QStringLiteral("dangerButton"));
  // fitActionRow may put line breaks into the shown caption, so the unbroken one is kept in a
  // property. Breaking always starts from it, and a widened card gets its single line back.
  for (QPushButton* button : {block_, delete_}) button->setProperty(kWholeText, button->text());
  auto* report = fixedButton(i18n_.tr(QStringLiteral("report.entry")), card);
  report->setObjectName(QStringLiteral("contactReport"));
  report->setFlat(true);
  report->setCursor(Qt::PointingHandCursor);

  editor_ = new QWidget(card);
  remarkEdit_ = new QLineEdit(editor_);
  remarkEdit_->setPlaceholderText(i18n_.tr(QStringLiteral("contacts.remark")));
  tagsEdit_ = new QLineEdit(editor_);
  tagsEdit_->setPlaceholderText(i18n_.tr(QStringLiteral("contacts.tag_add_hint")));
  save_ = new QPushButton(i18n_.tr(QStringLiteral("me.save")), editor_);
  save_->setObjectName(QStringLiteral("primaryButton"));
  auto* cancel = new QPushButton(i18n_.tr(QStringLiteral("common.cancel")), editor_);
  // The editor starts hidden and is opened by editRemarkTags, which fills both fields first.
  editor_->hide();

  result_ = selectableLabel(QStringLiteral("contactSub"), card);
  result_->setWordWrap(true);
  result_->hide();

  // A small window scrolls the card rather than squeeze its buttons or cut off its lower part.
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("contactScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  // The content follows the viewport's width, so the labels wrap to the pane; otherwise it would
  // keep its own size and the card would not adapt.
  scroll->setWidgetResizable(true);
  auto* content = new QWidget(scroll);
  content->setObjectName(QStringLiteral("contactScrollContent"));
  scroll->setWidget(content);
  // Setting the scroll area's widget turns on background filling for that widget, so both fills
  // are switched off after that call. Done earlier, the content would paint over the pane's
  // background again.
  scroll->viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll);
  // This gives the chain card, content, viewport that eventFilter and fitActionRow walk by parent
  // pointers. A widget put in between would break both.
  card->setParent(content);
  auto* pane = new QVBoxLayout(content);
  pane->setContentsMargins(24, 24, 24, 24);
  // Without an alignment the card takes the width up to its maximum and stays centred.
  pane->addWidget(card);
  pane->addStretch(1);

  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(16);

  auto* header = new QHBoxLayout;
  header->setSpacing(16);
  header->addWidget(avatar_);
  auto* column = new QVBoxLayout;
  column->setSpacing(4);
  auto* nameLine = new QHBoxLayout;
  nameLine->setSpacing(4);
  nameLine->addWidget(name_);
  nameLine->addWidget(gender_);
  nameLine->addWidget(vip_);
  nameLine->addStretch();
  column->addLayout(nameLine);
  column->addWidget(nickname_);
  column->addWidget(username_);
  column->addWidget(online_);
  header->addLayout(column, 1);
  layout->addLayout(header);

  auto* form = new QFormLayout;
  // Kept because setRow and visibleTexts show, hide and query whole rows, caption included,
  // through the form.
  form_ = form;
  // A value that cannot wrap narrow enough beside its label (a script without spaces) goes under it.
  form->setRowWrapPolicy(QFormLayout::WrapLongRows);
  form->setHorizontalSpacing(24);
  form->setVerticalSpacing(12);
  form->addRow(i18n_.tr(QStringLiteral("contacts.remark")), remarkValue_);
  form->addRow(i18n_.tr(QStringLiteral("contacts.tags")), tagsValue_);
  form->addRow(i18n_.tr(QStringLiteral("contacts.region")), regionValue_);
  form->addRow(i18n_.tr(QStringLiteral("me.bio")), bioValue_);
  form->addRow(i18n_.tr(QStringLiteral("contacts.source")), sourceValue_);
  // The strip holds nothing but thumbnails; the stretch and the album button sit in the row around
  // it. That lets setAlbumPreview empty it completely and albumThumbCount return its plain item
  // count.
  albumStrip_ = new QHBoxLayout;
  albumStrip_->setSpacing(4);
  auto* albumRow = new QHBoxLayout;
  albumRow->addLayout(albumStrip_);
  albumRow->addStretch();
  albumRow->addWidget(album);
  form->addRow(i18n_.tr(QStringLiteral("me.moments")), albumRow);
  layout->addLayout(form);

  auto* editorLayout = new QVBoxLayout(editor_);
  editorLayout->setContentsMargins(0, 0, 0, 0);
  editorLayout->setSpacing(8);
  editorLayout->addWidget(remarkEdit_);
  editorLayout->addWidget(tagsEdit_);
  auto* editorButtons = new QHBoxLayout;
  editorButtons->addStretch();
  editorButtons->addWidget(cancel);
  editorButtons->addWidget(save_);
  editorLayout->addLayout(editorButtons);
  layout->addWidget(editor_);

  auto* actions = new QVBoxLayout;
  actions->setSpacing(8);
  auto* firstRow = new QHBoxLayout;
  firstRow->addWidget(wrappingRow({remarkTags, star_}, card), 1);
  actions->addLayout(firstRow);
  auto* secondRow = new QHBoxLayout;
  secondRow->addStretch();
  secondRow->addWidget(block_);
  secondRow->addWidget(delete_);
  actions->addLayout(secondRow);
  // The remove confirmation names the friend and may not fit beside the block button: it then
  // takes a line of its own, still at the trailing edge.
  overflowRow_ = new QHBoxLayout;
  overflowRow_->addStretch();
  actions->addLayout(overflowRow_);
  blockRow_ = secondRow;
  card_ = card;
  // The filters go in after the rows and the card pointer are set, because a resize runs
  // fitActionRow, which uses them all. The viewport is watched too: it can shrink while the card's
  // own minimum width keeps the card from changing size.
  card->installEventFilter(this);
  scroll->viewport()->installEventFilter(this);
  layout->addLayout(actions);
  layout->addWidget(result_);
  auto* callRow = new QHBoxLayout;
  callRow->addStretch();
  callRow->addWidget(wrappingRow({message_, voice_, video_}, card));
  callRow->addStretch();
  layout->addLayout(callRow);
  layout->addWidget(report, 0, Qt::AlignRight);

  // Rows start hidden and appear when setRow gets a text, so an empty pane shows no captions
  // without values.
  for (QLabel* value : {static_cast<QLabel*>(remarkValue_), tagsValue_, regionValue_, bioValue_, sourceValue_}) form->setRowVisible(value, false);

  // The id is read at the moment of the click, so these connections are made once and serve
  // whichever contact is shown.
  connect(message_, &QPushButton::clicked, this, [this] { emit sendMessageRequested(userId_); });
  connect(voice_, &QPushButton::clicked, this, [this] { emit callRequested(userId_); });
  connect(video_, &QPushButton::clicked, this, [this] { emit videoCallRequested(userId_); });
  connect(album, &QPushButton::clicked, this, [this] { emit albumRequested(userId_); });
  // The signal carries the wanted state, not the present one. The member itself changes only in
  // setFriend, so a refused request leaves the button as it was.
  connect(star_, &QPushButton::clicked, this, [this] { emit starRequested(userId_, !starred_); });
  connect(report, &QPushButton::clicked, this, [this] { emit reportRequested(userId_); });
  connect(remarkTags, &QPushButton::clicked, this, &ContactDetail::editRemarkTags);
  connect(save_, &QPushButton::clicked, this, &ContactDetail::saveRemarkTags);
  connect(remarkEdit_, &QLineEdit::returnPressed, this, &ContactDetail::saveRemarkTags);
  connect(tagsEdit_, &QLineEdit::returnPressed, this, &ContactDetail::saveRemarkTags);
  connect(cancel, &QPushButton::clicked, this, &ContactDetail::cancelEdit);
  connect(block_, &QPushButton::clicked, this, &ContactDetail::confirmBlock);
  connect(delete_, &QPushButton::clicked, this, &ContactDetail::confirmDelete);
  // Only the remark decides whether the button is enabled; the tags are checked on saving. Return
  // in either field does not pass through the button, which is why saveRemarkTags checks the
  // remark again.
  connect(remarkEdit_, &QLineEdit::textChanged, this, [this](const QString& text) { save_->setEnabled(fitsNameLimit(text)); });
}

// The viewport is recognised as the card's grandparent. The base class's result is passed on, so
// the resize still reaches the widget itself.
bool ContactDetail::eventFilter(QObject* watched, QEvent* event) {
  const bool viewport = card_->parentWidget() != nullptr && watched == card_->parentWidget()->parentWidget();
  if ((watched == card_ || viewport) && event->type() == QEvent::Resize) fitActionRow();
  return QWidget::eventFilter(watched, event);
}

// Chooses between one row and two for the block and delete buttons. It runs on a resize and after
// each change of their captions, so it has to do nothing when everything is in place already.
void ContactDetail::fitActionRow() {
  const QMargins margins = card_->layout()->contentsMargins();
  // The width the scroll area offers decides, not the card's own: a card kept wide by this very
  // row would never let the row wrap.
  int cardWidth = card_->width();
  QWidget* content = card_->parentWidget();
  if (content != nullptr && content->parentWidget() != nullptr && content->layout() != nullptr) {
    const QMargins pane = content->layout()->contentsMargins();
    // With a viewport 400 wide and 24 of margin on each side, the card gets min(720, 352) = 352,
    // and its own margins leave 304 for the buttons.
    cardWidth = std::min(card_->maximumWidth(), content->parentWidget()->width() - pane.left() - pane.right());
  }
  const int available = cardWidth - margins.left() - margins.right();
  // The confirmations ask in their buttons: a question wider than the card breaks onto further
  // lines of its button instead of being cut.
  for (QPushButton* button : {block_, delete_}) {
    const QString lines = linesWithin(button->property(kWholeText).toString(), *button, available);
    // Setting a caption can change the size hint and bring another resize, so an unchanged text is
    // left alone to let that settle.
    if (button->text() != lines) button->setText(lines);
  }
  const int spacing = std::max(0, blockRow_->spacing());
  // Measured after the captions are broken, since that changes the hints. With 304 available and a
  // spacing of 8, hints of 120 and 170 need 298 and fit; 120 and 180 need 308, so the delete
  // button moves down.
  const bool fits = block_->sizeHint().width() + spacing + delete_->sizeHint().width() <= available;
  const bool onOwnLine = overflowRow_->indexOf(delete_) >= 0;
  // The button is already where it belongs: beside the other one when both fit, on its own line
  // when they do not.
  if (fits == !onOwnLine) return;
  if (fits) {
    overflowRow_->removeWidget(delete_);
    blockRow_->addWidget(delete_);
  } else {
    blockRow_->removeWidget(delete_);
    overflowRow_->addWidget(delete_);
  }
}

// For a form value: an empty text hides the whole row with its caption. An eliding label must get
// its text through setFullText, so that it can shorten it itself and still tell it whole.
void ContactDetail::setRow(QLabel* value, const QString& text) {
  if (auto* eliding = qobject_cast<ElidingLabel*>(value)) eliding->setFullText(text);
  else value->setText(text);
  form_->setRowVisible(value, !text.isEmpty());
}

// The counterpart of setRow for lines in the header, which have no caption and are hidden by
// themselves.
void ContactDetail::setLine(QLabel* label, const QString& text) {
  if (auto* eliding = qobject_cast<ElidingLabel*>(label)) eliding->setFullText(text);
  else label->setText(text);
  label->setVisible(!text.isEmpty());
}

void ContactDetail::stopVideo() {
  if (videoHook_) videoHook_(avatar_, QString());
}

// Called for a newly chosen contact and also to refresh the one shown. A refresh keeps the profile
// lines, the album, an open editor and an armed confirmation; only a different id clears them.
void ContactDetail::setFriend(const ContactEntry& entry) {
  const QString id = fromUtf8(entry.friendId);
  const bool fresh = id != userId_;
  if (fresh) {
    userId_ = id;
    // The previous contact's video ends before the new avatar is bound to the same label.
    stopVideo();
  }
  displayName_ = contactDisplayName(entry, i18n_);
  bindAvatar(avatar_, id, fromUtf8(entry.remark.empty() ? entry.nickname : entry.remark), 8);
  name_->setFullText(displayName_);
  // The nickname gets a line of its own only beside a remark, and an empty nickname gives no line.
  const bool showNickname = !entry.remark.empty() && !entry.nickname.empty();
  setLine(nickname_, showNickname ? i18n_.tr(QStringLiteral("contacts.nickname"),
                                             {{QStringLiteral("name"), fromUtf8(entry.nickname)}})
                                  : QString());
  if (fresh) {
    username_->hide();
    vip_->hide();
    online_->hide();
    gender_->hide();
    setRow(regionValue_, QString());
    setRow(bioValue_, QString());
    // An empty list clears the strip. The current id has to be set by now, or the check in
    // setAlbumPreview would reject the call and leave the last contact's pictures.
    setAlbumPreview(id, {});
    editor_->hide();
    result_->hide();
    // Disarming matters for safety of use: a confirmation begun for one friend must not let a
    // single click delete or block the next one.
    deleteArmed_ = false;
    blockArmed_ = false;
    setActionText(block_, i18n_.tr(QStringLiteral("contacts.block")));
  }
  remark_ = fromUtf8(entry.remark);
  tags_.clear();
  for (const std::string& tag : entry.tags) tags_.append(fromUtf8(tag));
  starred_ = entry.starred;
  star_->setText(i18n_.tr(starred_ ? QStringLiteral("contacts.unstar") : QStringLiteral("contacts.star")));
  // Both states write the caption again. While the button is armed, a refresh thus puts a changed
  // display name into the question.
  setActionText(delete_, deleteArmed_ ? deleteConfirmText() : i18n_.tr(QStringLiteral("contacts.delete")));
  setRow(remarkValue_, remark_);
  setRow(tagsValue_, tags_.join(i18n_.tr(QStringLiteral("common.enumeration"))));
  const QString source = sourceKey(entry.source);
  setRow(sourceValue_, source.isEmpty() ? QString() : i18n_.tr(source));
}

// A reply for another contact is dropped. Missing fields, or JSON that is not an object, read as
// empty, false or 0, so their lines are hidden rather than left with old values.
void ContactDetail::applyProfile(const QString& userId, const QByteArray& json) {
  if (userId != userId_) return;
  const QJsonObject profile = QJsonDocument::fromJson(json).object();
  const QString username = profile.value(QLatin1String("username")).toString();
  setLine(username_, username.isEmpty() ? QString()
                                        : i18n_.tr(QStringLiteral("contacts.username"), {{QStringLiteral("id"), username}}));
  const bool online = profile.value(QLatin1String("online")).toBool(false);
  setLine(online_, online ? QStringLiteral("● ") + i18n_.tr(QStringLiteral("contacts.online")) : QString());
  vip_->setVisible(profile.value(QLatin1String("is_vip")).toBool(false));
  setRow(regionValue_, profile.value(QLatin1String("region")).toString());
  setRow(bioValue_, profile.value(QLatin1String("bio")).toString().trimmed());
  const int gender = profile.value(QLatin1String("gender")).toInt(0);
  gender_->setText(genderMark(gender));
  // The property lets a style sheet tell the marks apart, and it must be set before the repolish
  // that makes the style look at it.
  gender_->setProperty("gender", gender);
  repolish(gender_);
  gender_->setVisible(!gender_->text().isEmpty());
}

// An empty path is what stopVideo passes as well. Without a hook the avatar stays a still picture.
void ContactDetail::setAvatarVideo(const QString& userId, const QString& path) {
  if (userId != userId_ || !videoHook_) return;
  videoHook_(avatar_, path);
}

void ContactDetail::setAlbumPreview(const QString& userId, const QStringList& paths) {
  if (userId != userId_) return;
  // Taking an item hands over the layout item but does not delete its widget, so both are deleted
  // here. The loop ends when the strip is empty and takeAt returns null.
  while (QLayoutItem* item = albumStrip_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const qreal dpr = devicePixelRatioF();
  // The side in device pixels: at a ratio of 1.5 the 40-wide thumbnail needs 60.
  const int side = int(std::lround(40 * dpr));
  for (const QString& path : paths) {
    auto* thumb = new QLabel;
    thumb->setObjectName(QStringLiteral("contactAlbumThumb"));
    thumb->setFixedSize(40, 40);
    // Album pictures are the friend's own: bounded, read at the thumbnail's size, a large one on a worker.
    (void)PictureLoader::shared().load(path, PictureRequest::cover(QSize(side, side)), thumb,
                                       [thumb, side, dpr](const PictureLoader::Loaded& loaded) {
                                         const QImage& image = loaded.image;
                                         // A picture that could not be loaded leaves an empty
                                         // thumbnail in its place, so the others keep their
                                         // positions and the count stays the same.
                                         if (image.isNull()) return;
                                         const int square = std::min(image.width(), image.height());
                                         // Cuts the largest centred square, so that scaling does
                                         // not distort the picture: one of 90 by 60 loses 15
                                         // columns on each side.
                                         const QImage cut = image.copy((image.width() - square) / 2,
                                                                       (image.height() - square) / 2, square, square);
                                         QPixmap pixmap = QPixmap::fromImage(
                                             cut.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
                                         // Marks the pixmap as high resolution, so 60 pixels at a
                                         // ratio of 1.5 cover 40 units; without it the picture
                                         // would be too large for its label.
                                         pixmap.setDevicePixelRatio(dpr);
                                         thumb->setPixmap(pixmap);
                                       });
    albumStrip_->addWidget(thumb);
  }
}

// Uses the same label as showError, so the later message replaces the earlier one. An empty text
// hides the line.
void ContactDetail::showNotice(const QString& text) {
  result_->setText(text);
  result_->setVisible(!text.isEmpty());
}

// Code 0 means success and clears the line, a notice included. Code -1 is shown as a network
// error, and any other code gets its own text from the translations.
void ContactDetail::showError(int code) {
  if (code == 0) {
    result_->hide();
    return;
  }
  result_->setText(code == -1 ? i18n_.tr(QStringLiteral("common.network_error")) : i18n_.errorText(code));
  result_->show();
}

void ContactDetail::setCallVisible(bool visible) { voice_->setVisible(visible); }

void ContactDetail::setVideoCallVisible(bool visible) { video_->setVisible(visible); }

int ContactDetail::albumThumbCount() const { return albumStrip_->count(); }

// Asks whether the button was hidden explicitly, so the answer is right even while the window
// itself is not on screen.
bool ContactDetail::isCallVisible() const { return !voice_->isHidden(); }

bool ContactDetail::isVideoCallVisible() const { return !video_->isHidden(); }

// A hidden line keeps its last text in the label, so the hidden state is checked first and an old
// message is not reported.
QString ContactDetail::resultText() const { return result_->isHidden() ? QString() : result_->text(); }

QString ContactDetail::starText() const { return star_->text(); }

// Read from the property, so the caller gets the caption without the line breaks of a narrow card.
QString ContactDetail::blockText() const { return block_->property(kWholeText).toString(); }

QString ContactDetail::deleteText() const { return delete_->property(kWholeText).toString(); }

bool ContactDetail::isEditorVisible() const { return !editor_->isHidden(); }

bool ContactDetail::isSaveEnabled() const { return save_->isEnabled(); }

QStringList ContactDetail::visibleTexts() const {
  QStringList texts;
  const QFormLayout* form = form_;
  if (!name_->fullText().isEmpty()) texts.append(name_->fullText());
  for (const QLabel* label : {gender_, vip_, static_cast<QLabel*>(nickname_), username_, online_}) {
    const QString text = wholeText(label);
    if (!label->isHidden() && !text.isEmpty()) texts.append(text);
  }
  for (QLabel* value : {static_cast<QLabel*>(remarkValue_), tagsValue_, regionValue_, bioValue_, sourceValue_}) {
    // Eliding labels give their full text here, so the result does not depend on the pane's width.
    const QString text = wholeText(value);
    if (form != nullptr && form->isRowVisible(value) && !text.isEmpty()) texts.append(text);
  }
  return texts;
}

// Takes the remark from the caller instead of the editor and sends it even when it is unchanged;
// an empty text is passed on too. Tags are not touched.
void ContactDetail::saveRemark(const QString& text) {
  if (!fitsNameLimit(text)) {
    showError(1001);
    return;
  }
  editor_->hide();
  emit remarkSaveRequested(userId_, text.trimmed());
}

// The fields are filled from the stored values on each opening, so text left from a cancelled edit
// does not come back.
void ContactDetail::editRemarkTags() {
  remarkEdit_->setText(remark_);
  // On saving, this text goes through splitTags, so the separator must be one that it splits at.
  // Otherwise an untouched list would come back different and be sent as a change.
  tagsEdit_->setText(tags_.join(i18n_.tr(QStringLiteral("common.comma"))));
  result_->hide();
  editor_->show();
  remarkEdit_->setFocus(Qt::OtherFocusReason);
  remarkEdit_->selectAll();
}

void ContactDetail::setEditorTexts(const QString& remark, const QString& tags) {
  remarkEdit_->setText(remark);
  tagsEdit_->setText(tags);
}

// Both fields are checked before anything is sent, so a bad tag list does not leave the remark
// saved alone. On an error the editor stays open with the text in it.
void ContactDetail::saveRemarkTags() {
  const QString remark = remarkEdit_->text();
  if (!fitsNameLimit(remark)) {
    showError(1001);
    return;
  }
  QStringList tags;
  if (!splitTags(tagsEdit_->text(), tags)) {
    // After a failure the size of the list tells the reason: above kMaxTags the message names the
    // limit, otherwise it is the same 1001 as for an overlong remark.
    if (tags.size() <= kMaxTags) {
      showError(1001);
    } else {
      showNotice(i18n_.trCount(QStringLiteral("contacts.tags_limit"), kMaxTags,
                               {{QStringLiteral("count"), QString::number(kMaxTags)}}));
    }
    return;
  }
  editor_->hide();
  result_->hide();
  const QString trimmed = remark.trimmed();
  // Copied before the first signal, so that both requests name the same contact whatever that
  // signal's receivers do.
  const QString id = userId_;
  if (trimmed != remark_) emit remarkSaveRequested(id, trimmed);
  // The lists are compared in order, so tags that were only rearranged are sent as well. With
  // neither field changed, saving just closes the editor.
  if (tags != tags_) emit tagsSaveRequested(id, tags);
}

void ContactDetail::cancelEdit() { editor_->hide(); }

// The first click only arms the button and turns its caption into the question; the second
// restores the caption and sends the request. It stays armed until then or until another contact
// is shown.
void ContactDetail::confirmBlock() {
  if (!blockArmed_) {
    blockArmed_ = true;
    setActionText(block_, i18n_.tr(QStringLiteral("contacts.block_confirm")));
    return;
  }
  blockArmed_ = false;
  setActionText(block_, i18n_.tr(QStringLiteral("contacts.block")));
  emit blockRequested(userId_);
}

QString ContactDetail::deleteConfirmText() const {
  // A button reads "&" as a mnemonic mark; the friend's name keeps its own.
  QString name = displayName_;
  // The name "Tom & Ann" becomes "Tom && Ann", which the button draws with a single "&".
  name.replace(QLatin1Char('&'), QLatin1String("&&"));
  return i18n_.tr(QStringLiteral("contacts.delete_confirm"), {{QStringLiteral("name"), name}});
}

void ContactDetail::confirmDelete() {
  if (!deleteArmed_) {
    deleteArmed_ = true;
    setActionText(delete_, deleteConfirmText());
    return;
  }
  // Disarmed before the signal goes out, so if the request fails, another attempt has to be
  // confirmed again.
  deleteArmed_ = false;
  setActionText(delete_, i18n_.tr(QStringLiteral("contacts.delete")));
  emit deleteRequested(userId_);
}

// Captions of these two buttons must be changed here and not by setText alone: fitActionRow would
// otherwise bring back the old text from the property at the next resize. The property is set
// first because fitActionRow reads it.
void ContactDetail::setActionText(QPushButton* button, const QString& text) {
  button->setProperty(kWholeText, text);
  button->setText(text);
  fitActionRow();
}

}  // namespace pellumo::desktop
