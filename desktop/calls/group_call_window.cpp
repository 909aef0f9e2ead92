/*
 * Shows the call as a window of its own, with title, status, a scrolling grid of tiles, a notice
 * line and two rows of buttons. The session holds the call's state: refresh() runs on its changes
 * and on camera changes, reads it afresh and sets texts, buttons, tiles, sound, clock and
 * visibility. updateTiles() rebuilds the grid only when ids, tile states, columns or video users
 * differ, while frames go straight into a tile's picture label. Clicks and closing go to the
 * session, whose change signal brings the window up to date. The constructor has to make labels
 * and buttons before its refresh(), which uses them unchecked.
 */
#include "desktop/calls/group_call_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "core/models/contact_text.h"
#include "desktop/calls/call_cameras.h"
#include "desktop/calls/call_permissions.h"
#include "desktop/calls/call_record_text.h"
#include "desktop/calls/call_window_layer.h"
#include "desktop/calls/group_call_session.h"
#include "desktop/host/text_bounds.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/line_icons.h"
#include "desktop/ui/plain_text_labels.h"
#include "desktop/ui/theme_palette.h"
#include "desktop/ui/window_placement.h"

namespace pellumo::desktop {
namespace {

constexpr int kGroupNoticeMs = 3000;
constexpr int kButtonSide = 56;
constexpr int kWidestCaption = 78;
// A tile with a 72 px picture is still this wide, to leave room for the name under it.
constexpr int kMinTileWidth = 104;
constexpr QSize kWindowSize(440, 560);
// Room for the window manager's title bar while the window's frame is not known yet.
constexpr int kAssumedFrameHeight = 40;

// The name is the key that ties a button together: groupIconOf() picks the icon by it, refresh()
// finds the cell by it and clickButton() chooses the action by it. A renamed button has to change
// in all of them.
struct GroupButtonDef {
  const char* name;
  const char* captionKey;
  const char* color;  // null: the brand colour
};

// Each entry here needs a colour: the loop over this row passes it on as it is, and only the loop
// over the lower row puts the brand colour in place of null.
constexpr GroupButtonDef kUpperRow[] = {
    {"mute", "call.mute", "#4C4C4C"},
    {"camera", "call.camera_off", "#4C4C4C"},
    {"switch", "call.switch_camera", "#4C4C4C"},
    {"add", "call.group_add_member", "#4C4C4C"},
};
constexpr GroupButtonDef kLowerRow[] = {
    {"reject", "call.reject", "#FA5151"},
    {"hangup", "call.hangup", "#FA5151"},
    {"accept", "call.accept", nullptr},
};

int groupIconOf(const QString& name) {
  if (name == QLatin1String("mute")) return 16;
  if (name == QLatin1String("add")) return 6;
  if (name == QLatin1String("camera")) return 56;
  if (name == QLatin1String("switch")) return 58;
  if (name == QLatin1String("hangup") || name == QLatin1String("reject")) return 57;
  // Reached by "accept", the one button name not listed above.
  return 55;
}

QString tileLetter(const QString& name) {
  // Kept in a variable because the string view below points into its bytes.
  const QByteArray utf8 = name.toUtf8();
  return QString::fromStdString(firstCharacter(std::string_view(utf8.constData(), size_t(utf8.size()))));
}

QLabel* groupLabel(const QString& objectName, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(objectName);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  // Names and titles come from people; markup in them is shown as typed instead of being
  // interpreted.
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace

GroupCallWindow::GroupCallWindow(GroupCallSession* session, const I18n& i18n, MemberNameFn memberName,
                                 GroupTitleFn groupTitle, bool dark, QWidget* parent)
    : QWidget(parent), session_(session), i18n_(i18n), memberNameFn_(std::move(memberName)),
      groupTitleFn_(std::move(groupTitle)) {
  setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
  CallWindowLayer::keepBelowOwnDialogs(this);
  setObjectName(QStringLiteral("groupCallWindow"));
  // A QWidget subclass paints the background from its style sheet only with this attribute set.
  setAttribute(Qt::WA_StyledBackground);
  // Three 112 px columns and their gaps fit next to the grid's scroll bar at this width; at 420 the
  // third column was cut and the grid scrolled sideways.
  resize(kWindowSize);
  setMinimumSize(380, 480);
  placeOnFirstShow(this);
  setWindowTitle(i18n_.tr(QStringLiteral("call.group_title")));
  const ThemePalette palette = themeColor(dark);
  const QString brand = palette.brand.name();
  // The first arg() call fills %1 to %3 and the second %4. The radius 28 is half of kButtonSide,
  // which makes the 56 px buttons round, so the two have to change together.
  setStyleSheet(
      QStringLiteral("#groupCallWindow { background: %1; }#groupCallGrid, #groupCallScroll { background: transparent; }"
                     "#callName { color: white; font-size: 17px; }#callStatus, #callCaption { color: #B2B2B2; font-size: 13px; }"
                     "#tileName { color: white; font-size: 12px; }#tileState { color: #B2B2B2; font-size: 11px; }"
                     "#tileAvatar { background: %2; color: white; border-radius: 8px; font-size: 28px; }"
                     "#tileRing { background: transparent; border-radius: 8px; border: 3px solid transparent; }"
                     "#tileRing[speaking=\"true\"] { border-color: %3; }"
                     "QToolButton#callTap { border: none; border-radius: %4px; color: white; }")
          .arg(QStringLiteral("#1F2023"), brand, palette.brandPressed.name())
          .arg(28));

  titleLine_ = groupLabel(QStringLiteral("callName"), this);
  statusLine_ = groupLabel(QStringLiteral("callStatus"), this);
  // Made without a parent, as the scroll area takes ownership of it in setWidget() below.
  tileGridWidget_ = new QWidget;
  tileGridWidget_->setObjectName(QStringLiteral("groupCallGrid"));
  tileGrid_ = new QGridLayout(tileGridWidget_);
  tileGrid_->setContentsMargins(0, 0, 0, 0);
  tileGrid_->setHorizontalSpacing(16);
  tileGrid_->setVerticalSpacing(16);
  auto* scroll = new QScrollArea(this);
  scroll_ = scroll;
  scroll->setObjectName(QStringLiteral("groupCallScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setWidget(tileGridWidget_);
  noticeLine_ = groupLabel(QStringLiteral("callStatus"), this);
  noticeLine_->hide();

  auto* upper = new QHBoxLayout;
  upper->setSpacing(12);
  upper->addStretch(1);
  for (const GroupButtonDef& def : kUpperRow)
    upper->addWidget(makeCallButton(QString::fromLatin1(def.name), i18n_.tr(QString::fromLatin1(def.captionKey)),
                                    QString::fromLatin1(def.color)));
  upper->addStretch(1);
  auto* lower = new QHBoxLayout;
  lower->setSpacing(48);
  lower->addStretch(1);
  for (const GroupButtonDef& def : kLowerRow)
    lower->addWidget(makeCallButton(QString::fromLatin1(def.name), i18n_.tr(QString::fromLatin1(def.captionKey)),
                                    def.color ? QString::fromLatin1(def.color) : brand));
  lower->addStretch(1);
  // Qt flips a checkable button before clicked() goes out; the refresh() after the session's
  // change then sets it from the session's own value.
  callButtons_.value(QStringLiteral("mute"))->setCheckable(true);
  callButtons_.value(QStringLiteral("camera"))->setCheckable(true);
  auto* rows = new QVBoxLayout;
  rows->setSpacing(16);
  rows->addLayout(upper);
  rows->addLayout(lower);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 48);
  layout->setSpacing(12);
  layout->addWidget(titleLine_);
  layout->addWidget(statusLine_);
  layout->addSpacing(12);
  layout->addWidget(scroll, 1);
  layout->addWidget(noticeLine_);
  layout->addSpacing(12);
  layout->addLayout(rows);

  noticeTimer_.setSingleShot(true);
  noticeTimer_.setInterval(kGroupNoticeMs);
  connect(&noticeTimer_, &QTimer::timeout, this, &GroupCallWindow::showLastingNotice);
  durationTimer_.setInterval(1000);
  connect(&durationTimer_, &QTimer::timeout, this, &GroupCallWindow::tickDuration);
  if (session_) {
    connect(session_, &GroupCallSession::changed, this, &GroupCallWindow::refresh);
    connect(session_, &GroupCallSession::videoFrame, this, &GroupCallWindow::showVideoFrame);
  }
  // The button that switches cameras depends on how many there are, which can change during a
  // call.
  connect(&CallCameras::instance(), &CallCameras::devicesChanged, this, &GroupCallWindow::refresh);
  // Picks up a call that was already ringing or running when the window was made.
  refresh();
}

GroupCallWindow::~GroupCallWindow() = default;

// Files the button under its name twice: the button itself for its checked state, and the cell
// around it, caption included, for showing and hiding. The cell is returned for the caller's
// layout.
QWidget* GroupCallWindow::makeCallButton(const QString& name, const QString& caption, const QString& color) {
  CallButtonLook look;
  look.side = kButtonSide;
  look.widest = kWidestCaption;
  look.iconId = groupIconOf(name);
  look.styleSheet =
      QStringLiteral("QToolButton#callTap { background: %1; }QToolButton#callTap:checked { background: white; }").arg(color);
  const CallButtonCell made = makeCallButtonCell(this, caption, look);
  connect(made.button, &QToolButton::clicked, this, [this, name] { clickButton(name); });
  buttonCells_.insert(name, made.cell);
  callButtons_.insert(name, made.button);
  return made.cell;
}

void GroupCallWindow::refresh() {
  // Without a session the state counts as Idle and the function returns in the branch below, so
  // the rest may use session_ unchecked.
  const int state = session_ ? static_cast<int>(session_->state()) : 0;
  if (state == GroupCallSession::Idle) {
    durationTimer_.stop();
    setRingSound(QString());
    // Lets the next call bring the window to the front again.
    shownOnce_ = false;
    hide();
    clearTiles();
    // The next call starts from the usual size, and grows with its own tiles.
    resize(kWindowSize);
    return;
  }
  const QString groupId = session_->groupId();
  const QString title = groupTitleFn_ ? groupTitleFn_(groupId) : QString();
  const std::optional<GroupCallInfo> call = session_->currentCall();
  const bool ringing = state == GroupCallSession::Ringing;

  // While ringing, the invitation takes the title line and the group's title moves down to the
  // status line.
  if (ringing) {
    const QString inviter = memberNameFn_ ? memberNameFn_(groupId, session_->ringingInviterId()) : QString();
    titleLine_->setText(i18n_.tr(QStringLiteral("call.group_invite_title"), {{QStringLiteral("user"), inviter}}));
    statusLine_->setText(title);
  } else {
    titleLine_->setText(title.isEmpty() ? i18n_.tr(QStringLiteral("call.group_title")) : title);
    // Once the media is connected neither branch writes the status; tickDuration() puts the clock
    // there further down.
    if (state == GroupCallSession::Ended) {
      statusLine_->setText(i18n_.tr(session_->endKey(), {{QStringLiteral("duration"), QString()}}));
    } else if (!session_->mediaConnected()) {
      statusLine_->setText(i18n_.tr(QStringLiteral("call.connecting")));
    }
  }

  const bool active = state == GroupCallSession::Joining || state == GroupCallSession::InCall;
  const bool video = session_->isVideo();
  buttonCells_.value(QStringLiteral("reject"))->setVisible(ringing);
  buttonCells_.value(QStringLiteral("accept"))->setVisible(ringing);
  buttonCells_.value(QStringLiteral("mute"))->setVisible(active);
  buttonCells_.value(QStringLiteral("hangup"))->setVisible(active);
  // Only in a running call, because the session's invite() does nothing in other states.
  buttonCells_.value(QStringLiteral("add"))->setVisible(state == GroupCallSession::InCall);
  buttonCells_.value(QStringLiteral("camera"))->setVisible(active && video);
  buttonCells_.value(QStringLiteral("switch"))
      ->setVisible(active && video && session_->cameraOn() && CallCameras::instance().cameraCount() > 1);
  callButtons_.value(QStringLiteral("mute"))->setChecked(session_->micMuted());
  showLastingNotice();
  // Checked means the camera is off, in line with the button's caption key.
  callButtons_.value(QStringLiteral("camera"))->setChecked(!session_->cameraOn());

  // The session gives no call in Ended, so the last tiles stay under the end text until Idle
  // clears them.
  if (call) {
    // A call takes no more people than its capacity: a longer list (the service's fault) shows
    // its first, and the user, each a tile of its own.
    const int most = call->capacity();
    const QString me = session_->myUserId();
    QStringList ids;
    // With a capacity of 16 and 20 people listed, the user at place 19, this takes the first 16
    // and then the user, 17 tiles in all.
    for (const GroupCallParticipant& participant : call->participants)
      if (ids.size() < most || participant.userId == me) ids.append(participant.userId);
    // While ringing only the people already in the call are shown. Later the invited fill the
    // places left up to the capacity, without a second tile for those who have joined.
    if (!ringing) {
      for (const QString& invited : call->invited)
        if (ids.size() < most && !ids.contains(invited)) ids.append(invited);
    }
    updateTiles(ids, *call, ringing);
  }

  if (ringing) {
    setRingSound(QStringLiteral("ring"));
    durationTimer_.stop();
  } else {
    setRingSound(QString());
    if (state == GroupCallSession::InCall && session_->mediaConnected()) {
      // Writes the time now instead of a second later. Each refresh restarts the timer's interval,
      // which does no harm to the clock because the time has just been written.
      tickDuration();
      durationTimer_.start();
    } else {
      durationTimer_.stop();
    }
  }

  // Raises and activates only when a call first shows or the window was hidden; otherwise each
  // change of speaker would take the focus from what the user is doing.
  if (!shownOnce_ || isHidden()) {
    shownOnce_ = true;
    show();
    raise();
    activateWindow();
    // With 0 the alert lasts until the window is activated.
    if (ringing) QApplication::alert(this, 0);
  }
}

void GroupCallWindow::updateTiles(const QStringList& ids, const GroupCallInfo& call, bool ringing) {
  if (!session_) return;
  const QString me = session_->myUserId();
  const QStringList& speaking = session_->speakingUsers();
  QHash<QString, QString> states;
  for (const QString& id : ids) {
    QString tileState;
    // A tile has one state, and the first match wins: an invited person who is not in the call
    // waits, then speaking goes before muted. The user's own mute comes from the local switch,
    // that of the others from the media's report.
    if (!ringing && call.invited.contains(id) && !call.hasParticipant(id)) {
      tileState = QStringLiteral("waiting");
    } else if (speaking.contains(id)) {
      tileState = QStringLiteral("speaking");
    } else if (id == me ? session_->micMuted() : session_->isRemoteMuted(id)) {
      tileState = QStringLiteral("muted");
    }
    states.insert(id, tileState);
  }
  QSet<QString> videoUsers;
  if (session_->isVideo() && !ringing) {
    for (const QString& id : ids)
      if (!session_->isCameraOff(id)) videoUsers.insert(id);
  }
  // Four people stand two by two; the fifth brings the third column.
  const int columns = ids.size() > 4 ? 3 : 2;
  // The session reports many changes that leave the tiles alone. Building them again each time
  // would throw away labels together with the video pictures on them.
  if (ids == tileIdList_ && states == tileStates_ && columns == tileColumns_ && videoUsers == videoUserIds_) return;

  tileIdList_ = ids;
  tileStates_ = states;
  tileColumns_ = columns;
  videoUserIds_ = videoUsers;
  // Emptied before the labels are deleted, as showVideoFrame() looks them up here.
  tileAvatars_.clear();
  // Three columns of 112 px with two gaps of 16 take 368 px. The window's 440 px less its two
  // margins of 24 leave 392, so 24 px remain for the scroll bar. Two columns of 170 take 356.
  tileAvatarSize_ = session_->isVideo() && !ringing ? (columns == 2 ? 170 : 112) : 72;
  ++gridBuilds_;

  removeTileWidgets();
  for (int i = 0; i < ids.size(); ++i) {
    const QString& id = ids.at(i);
    // Filled row by row: in three columns the fifth tile, index 4, lands in row 1, column 1.
    tileGrid_->addWidget(makeTile(id, states.value(id)), i / columns, i % columns, Qt::AlignHCenter | Qt::AlignTop);
  }
  // The first row below the tiles takes the spare height, which keeps them together at the top.
  // Five tiles in three columns give (5 + 2) / 3 = 2, and rows 0 and 1 are the ones in use.
  tileGrid_->setRowStretch(int((ids.size() + columns - 1) / columns), 1);
  // The new labels start out with a letter; the latest frames the session holds go in at once,
  // without waiting for the next ones.
  for (const QString& id : std::as_const(videoUserIds_)) showVideoFrame(id);
  fitToTiles();
}

void GroupCallWindow::removeTileWidgets() {
  while (QLayoutItem* item = tileGrid_->takeAt(0)) {
    // takeAt() hands over the layout's item but leaves the widget with its parent, so both have to
    // be deleted.
    delete item->widget();
    delete item;
  }
  // A grid layout keeps its row count after its items are gone. Without this, row 2, stretched for
  // five tiles, would still stretch when seven tiles put a person in it.
  for (int row = 0; row < tileGrid_->rowCount(); ++row) tileGrid_->setRowStretch(row, 0);
}

void GroupCallWindow::clearTiles() {
  if (tileGrid_->count() == 0) return;
  removeTileWidgets();
  // Cleared along with the widgets: a next call with the same people would otherwise match the old
  // values in updateTiles() and leave the grid empty.
  tileIdList_.clear();
  tileStates_.clear();
  tileAvatars_.clear();
  videoUserIds_.clear();
}

// Adds up the tallest tile of each row and the gaps between rows: rows of 135 and 150 px with a
// gap of 16 make 301. An empty grid gives 0.
int GroupCallWindow::gridHeight() const {
  // From the tiles themselves: tiles new in a shown grid show only on a later turn, and until then
  // the grid's own size counts them as nothing.
  QList<int> rows;
  for (int i = 0; i < tileGrid_->count(); ++i) {
    const QWidget* tile = tileGrid_->itemAt(i)->widget();
    if (tile == nullptr) continue;
    int row = 0;
    int column = 0;
    int rowSpan = 0;
    int columnSpan = 0;
    tileGrid_->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
    // A waiting tile has a label that wraps, so its height depends on its width. makeTile() fixes
    // that width, which makes minimumWidth() the real one.
    const int tall = tile->hasHeightForWidth() ? tile->heightForWidth(tile->minimumWidth()) : tile->sizeHint().height();
    if (rows.size() <= row) rows.resize(row + 1, 0);
    rows[row] = std::max(rows[row], tall);
  }
  int total = 0;
  for (const int tall : std::as_const(rows)) total += tall;
  return rows.isEmpty() ? 0 : total + tileGrid_->verticalSpacing() * int(rows.size() - 1);
}

// Makes the window taller until the tiles fit without scrolling, as far as the screen allows. It
// does not make it smaller; refresh() goes back to the usual size when the call is over.
void GroupCallWindow::fitToTiles() {
  // Laid out at its present size, shown or not.
  layout()->setGeometry(rect());
  // The window's height less the scroll area's is what everything else needs. At 560 px with a
  // scroll area of 300, the rest takes 260, and a grid of 400 asks for 660.
  const int wanted = height() - scroll_->height() + gridHeight();
  if (wanted <= height()) return;
  const QScreen* screen = this->screen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  const int frame = isVisible() ? frameGeometry().height() - height() : kAssumedFrameHeight;
  // The title bar has to fit on the screen too: 800 px available and a frame of 40 leave 760 for
  // the window's content.
  const int most = area.height() - std::max(frame, 0);
  const int target = std::min(wanted, most);
  if (target <= height()) return;
  resize(width(), target);
  // Grown at its bottom, a shown window stays on the screen.
  if (isVisible() && frameGeometry().bottom() > area.bottom())
    move(x(), std::max(area.top(), y() - (frameGeometry().bottom() - area.bottom())));
}

QWidget* GroupCallWindow::makeTile(const QString& userId, const QString& state) {
  QString name = memberNameFn_ && session_ ? memberNameFn_(session_->groupId(), userId) : QString();
  // Keeps a person without a known name from getting a blank tile; the letter is taken from this
  // name as well.
  if (name.isEmpty()) name = i18n_.tr(QStringLiteral("conv.title.user"));
  auto* tile = new QWidget(tileGridWidget_);
  const int width = std::max(tileAvatarSize_, kMinTileWidth);
  tile->setFixedWidth(width);
  const bool waiting = state == QLatin1String("waiting");
  if (waiting) {
    // Set on the tile, the effect dims picture, name and label together.
    auto* dim = new QGraphicsOpacityEffect(tile);
    dim->setOpacity(0.5);
    tile->setGraphicsEffect(dim);
  }
  auto* avatar = new QLabel(tile);
  avatar->setObjectName(QStringLiteral("tileAvatar"));
  avatar->setFixedSize(tileAvatarSize_, tileAvatarSize_);
  avatar->setAlignment(Qt::AlignCenter);
  avatar->setTextFormat(Qt::PlainText);
  avatar->setProperty("speaking", state == QLatin1String("speaking"));
  // Live video replaces the letter or picture as its frames come.
  if (avatarBinder_ && !videoUserIds_.contains(userId)) {
    avatarBinder_(avatar, userId, name);
  } else {
    avatar->setText(tileLetter(name));
  }
  // The speaking ring lies over the picture or the video.
  auto* ring = new QLabel(avatar);
  ring->setObjectName(QStringLiteral("tileRing"));
  ring->setGeometry(0, 0, tileAvatarSize_, tileAvatarSize_);
  ring->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Set before the ring is first styled, so the style sheet's speaking rule applies without
  // styling it again. When the speaker changes, updateTiles() makes new tiles with new values.
  ring->setProperty("speaking", state == QLatin1String("speaking"));
  tileAvatars_.insert(userId, avatar);

  auto* nameLabel = new QLabel(tile);
  nameLabel->setObjectName(QStringLiteral("tileName"));
  nameLabel->setTextFormat(Qt::PlainText);
  // The style sheet sets the font once the label is polished; elide with that font.
  nameLabel->ensurePolished();
  // The 18 px kept free hold the mute mark, 14 px wide, and the spacing of 2 beside it. A tile of
  // 104 px leaves 86 for the name.
  nameLabel->setText(elidedPreview(QFontMetrics(nameLabel->font()), name, width - 18));
  // Holds the full name, which may be cut short in the label. A tooltip interprets text that looks
  // like markup, so the name is converted to show as written.
  nameLabel->setToolTip(plainToRichText(name));

  auto* nameRow = new QHBoxLayout;
  nameRow->setContentsMargins(0, 0, 0, 0);
  nameRow->setSpacing(2);
  nameRow->addStretch(1);
  if (state == QLatin1String("muted")) {
    auto* mark = new QLabel(tile);
    mark->setObjectName(QStringLiteral("tileMuteMark"));
    mark->setPixmap(muteMark());
    mark->setToolTip(i18n_.tr(QStringLiteral("call.mute")));
    nameRow->addWidget(mark);
  }
  nameRow->addWidget(nameLabel);
  nameRow->addStretch(1);

  auto* layout = new QVBoxLayout(tile);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  layout->addWidget(avatar, 0, Qt::AlignHCenter);
  layout->addLayout(nameRow);
  if (waiting) {
    auto* label = new QLabel(i18n_.tr(QStringLiteral("call.group_waiting")), tile);
    label->setObjectName(QStringLiteral("tileState"));
    label->setAlignment(Qt::AlignCenter);
    // Longer in some languages than the tile is wide.
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
  }
  return tile;
}

// Draws the mute button's icon in small, with a red stroke across it.
QPixmap GroupCallWindow::muteMark() const {
  const qreal ratio = devicePixelRatioF();
  QPixmap pixmap = renderLineIcon(16, 14, QColor(QStringLiteral("#B2B2B2")), ratio, false);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(QStringLiteral("#FA5151")), 1.6));
  painter.drawLine(QPointF(2, 2), QPointF(12, 12));
  return pixmap;
}

void GroupCallWindow::showVideoFrame(const QString& userId) {
  QLabel* avatar = tileAvatars_.value(userId);
  // A frame may arrive for someone whose tile is gone or whose camera now counts as off; it must
  // not cover the letter or picture there.
  if (avatar == nullptr || !videoUserIds_.contains(userId) || !session_) return;
  const QImage frame = session_->latestFrame(userId);
  if (frame.isNull()) return;
  const qreal ratio = avatar->devicePixelRatioF();
  // In device pixels, to stay sharp on dense screens: a 170 px tile at ratio 1.5 needs 255.
  const int side = int(tileAvatarSize_ * ratio);
  if (side <= 0) return;
  // Scaled until it covers the square, then cut evenly on both sides: 640 x 480 becomes 340 x 255
  // for a side of 255, and the cut starts at x = 42.
  const QImage scaled = frame.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  QPixmap square = QPixmap::fromImage(scaled.copy((scaled.width() - side) / 2, (scaled.height() - side) / 2, side, side));
  // Tells Qt to show the 255 device pixels as 170 px; without it the picture would be larger than
  // its label.
  square.setDevicePixelRatio(ratio);
  avatar->setText(QString());
  avatar->setPixmap(square);
}

void GroupCallWindow::clickButton(const QString& name) {
  if (!session_) return;
  if (name == QLatin1String("accept")) {
    const std::optional<GroupCallInfo> call = session_->currentCall();
    const bool video = call && call->media == QLatin1String("video");
    // The answer about permissions may come later, when the session is gone or the call no longer
    // rings. Hence the weak pointer and the second look at the state before accepting.
    QPointer<GroupCallSession> session = session_;
    ensureCallPermissions(this, i18n_, video, [session] {
      if (session && session->state() == GroupCallSession::Ringing) session->acceptRinging();
    });
  } else if (name == QLatin1String("reject")) {
    session_->rejectRinging();
  } else if (name == QLatin1String("hangup")) {
    session_->hangup();
  } else if (name == QLatin1String("mute")) {
    session_->setMicMuted(!session_->micMuted());
  } else if (name == QLatin1String("add")) {
    // The ids shown go along, those still waiting included, so the receiver can tell who is
    // already part of the call.
    emit addMemberRequested(session_->groupId(), tileIdList_);
  } else if (name == QLatin1String("camera")) {
    session_->setCameraEnabled(!session_->cameraOn());
  } else if (name == QLatin1String("switch")) {
    CallCameras::instance().switchToNext();
  }
}

void GroupCallWindow::showLastingNotice() {
  // A passing notice keeps the line until its time is up.
  if (noticeTimer_.isActive()) return;
  const int state = session_ ? static_cast<int>(session_->state()) : 0;
  const bool active = state == GroupCallSession::Joining || state == GroupCallSession::InCall;
  const bool noMicrophone = active && session_->microphoneMissing();
  // Else everyone would wonder at a running clock in silence.
  if (noMicrophone) noticeLine_->setText(i18n_.tr(QStringLiteral("chat.voice_unavailable_app")));
  noticeLine_->setVisible(noMicrophone);
}

// A second notice replaces the first and starts the time anew, so it gets its full three seconds.
void GroupCallWindow::showNotice(const QString& text) {
  noticeLine_->setText(text);
  noticeLine_->show();
  noticeTimer_.start();
}

// Closing the window answers for the user: a ringing call is refused, and one joined or being
// joined is left. In Ended there is nothing more to tell the session, and the window just closes.
void GroupCallWindow::closeEvent(QCloseEvent* event) {
  if (session_) {
    const int state = session_->state();
    if (state == GroupCallSession::Ringing) {
      session_->rejectRinging();
    } else if (state == GroupCallSession::Joining || state == GroupCallSession::InCall) {
      session_->hangup();
    }
  }
  event->accept();
}

void GroupCallWindow::setRingSound(const QString& name) { ring_.play(name); }

void GroupCallWindow::tickDuration() {
  // connectedAtMs() is 0 until the media connects, and counting from there would show decades. The
  // division below drops the part of a second, so 61,999 ms count as 61 s.
  if (!session_ || session_->state() != GroupCallSession::InCall || !session_->mediaConnected()) return;
  statusLine_->setText(formatCallDuration((QDateTime::currentMSecsSinceEpoch() - session_->connectedAtMs()) / 1000));
}

QString GroupCallWindow::titleText() const { return titleLine_->text(); }
QString GroupCallWindow::statusText() const { return statusLine_->text(); }
// isHidden() asks about the line itself; isVisible() would also be false whenever the whole window
// is not shown. buttonVisible() relies on the same difference.
QString GroupCallWindow::noticeText() const { return noticeLine_->isHidden() ? QString() : noticeLine_->text(); }

bool GroupCallWindow::buttonVisible(const QString& name) const {
  QWidget* cell = buttonCells_.value(name);
  return cell != nullptr && !cell->isHidden();
}

bool GroupCallWindow::buttonChecked(const QString& name) const {
  QToolButton* button = callButtons_.value(name);
  return button != nullptr && button->isChecked();
}

bool GroupCallWindow::tileHasVideo(const QString& userId) const {
  QLabel* avatar = tileAvatars_.value(userId);
  return avatar != nullptr && !avatar->pixmap().isNull();
}

}  // namespace pellumo::desktop
