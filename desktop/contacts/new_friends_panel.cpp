/*
 * Builds a page that searches for a person by ID, sends them a friend request with a greeting, and
 * lists the requests received, to accept or decline. The list reads the rows that the service
 * holds: its changed signal leads to rebuild(), which syncs the model, and the delegate paints the
 * rows in view. Clicks on painted buttons go from the delegate to handleRequest() and on to the
 * service. Answers arrive in callbacks that may outlive the panel or the card they were meant for,
 * so they check a QPointer first, then a search number or the shown user's id. Without a service
 * the page still builds, with an empty list and no searching.
 */
#include "desktop/contacts/new_friends_panel.h"

#include <QCoreApplication>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <utility>

#include "desktop/contacts/greeting_field.h"
#include "desktop/directory/avatar_binding.h"
#include "desktop/directory/avatar_images.h"
#include "desktop/host/text_bounds.h"
#include "desktop/ui/field_fit.h"
#include "desktop/ui/fold_row_layout.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/item_row_painting.h"
#include "desktop/ui/narrow_margins.h"
#include "desktop/ui/shared_list_model.h"
#include "desktop/ui/theme_palette.h"
#include "desktop/ui/wrap_anywhere_label.h"

namespace pellumo::desktop {
namespace {

constexpr int kGreetingMaxLength = 100;
constexpr int kCardMaxWidth = 480;
constexpr int kWideMargin = 24;
// A narrow page keeps more of its width for texts.
constexpr int kNarrowPanelMargin = 12;
constexpr int kNarrowCardMargin = 16;
// The prefilled greeting and the search hint show whole up to this width, so that the button goes
// under the field before a text is cut; the card never asks more than a narrow pane has.
constexpr int kFieldFitLimit = 240;

QString nameOrUnnamed(const QString& nickname, const I18n& i18n) {
  return nickname.isEmpty() ? i18n.tr(QStringLiteral("contacts.unnamed")) : nickname;
}

// Names and messages go in as plain text, so that markup characters in them show as typed.
QLabel* textLabel(const QString& objectName, const QString& text, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(objectName);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  return label;
}

// The rows of requests: what each row shows, read from the service as the view paints it.
constexpr int kIdRole = Qt::UserRole;
constexpr int kFromRole = Qt::UserRole + 1;
constexpr int kGreetingRole = Qt::UserRole + 2;
constexpr int kStatusRole = Qt::UserRole + 3;
constexpr int kStatusTextRole = Qt::UserRole + 4;
constexpr int kRowMargin = 8;  // above and below a row's content
constexpr int kAvatarSide = 36;
constexpr int kGap = 12;      // between the avatar, the texts and the buttons
constexpr int kLineGap = 8;   // between the texts and buttons that went under them
constexpr int kNameGap = 2;   // between the name and the greeting
constexpr int kMinTextWidth = 120;  // narrower, the buttons go under the name and greeting
constexpr int kSubPixelSize = 12;
constexpr int kLetterPixels = 16;  // an avatar's letter without a picture
constexpr int kListMinimumHeight = 160;

}  // namespace

// After the service changed, a reloaded list resets the rows and a request handled in place only
// repaints them.
class NewFriendsPanel::RequestModel : public SharedListModel<FriendRequest> {
 public:
  // The service may be null; heldRows() then gives null and the list stays empty.
  RequestModel(FriendRequests* requests, const I18n& i18n, QObject* parent)
      : SharedListModel(parent), requests_(requests), i18n_(i18n) {
    // Runs in this body because heldRows() reads requests_, and a virtual call made while the base
    // class is being built would not reach this override.
    remember();
  }

  // Null for an index without a row. The pointer is for use at once, as the list behind it changes
  // with the service.
  [[nodiscard]] const FriendRequest* request(const QModelIndex& index) const { return rowAt(index); }

  QVariant data(const QModelIndex& index, int role) const override {
    const FriendRequest* row = rowAt(index);
    if (row == nullptr) return {};
    const FriendRequest& request = *row;
    switch (role) {
      case Qt::DisplayRole:
        return previewLine(nameOrUnnamed(request.fromNickname, i18n_));
      case kIdRole:
        return request.id;
      case kFromRole:
        return request.fromId;
      case kGreetingRole:
        return previewLine(request.greeting);
      case kStatusRole:
        return request.status;
      // An empty text is the sign of a request still open: paint() and rowTexts() then give the
      // two buttons instead of an outcome. Status 0 is open, 1 is accepted, and a status other
      // than these two reads as rejected.
      case kStatusTextRole:
        return request.status == 0 ? QString()
                                   : i18n_.tr(request.status == 1 ? QStringLiteral("contacts.accepted")
                                                                  : QStringLiteral("contacts.rejected"));
      // The row is painted and has no labels for a screen reader to find, so the name and greeting
      // are given as one string of two lines.
      case Qt::AccessibleTextRole:
        return previewLine(nameOrUnnamed(request.fromNickname, i18n_)) + u'\n' + previewLine(request.greeting);
      default:
        return {};
    }
  }

 private:
  // The address of the service's own list, not a copy. The rows can therefore change before the
  // view knows, and rebuild() has to call sync() after each change signal.
  const QList<FriendRequest>* heldRows() const override {
    return requests_ != nullptr ? &requests_->requests() : nullptr;
  }

  FriendRequests* requests_;
  const I18n& i18n_;
};

// Paints a row as the page's rows look: the avatar, the name over the greeting, and the accept and
// decline buttons (which go under the texts when the row is narrow) or the request's outcome.
// The buttons are drawn in the style of two hidden buttons, and clicked through editorEvent.
class NewFriendsPanel::RequestDelegate : public QStyledItemDelegate {
 public:
  using OnButton = std::function<void(const QString& requestId, bool accept)>;
  using OnPainted = std::function<void(const QModelIndex& index)>;

  // Rectangles in the viewport's coordinates, already mirrored for a right-to-left row. With an
  // outcome the two button rectangles stay null; without one the status rectangle does.
  struct Geometry {
    QRect avatar;
    QRect texts;
    QRect accept;
    QRect decline;
    QRect status;
  };

  // The view is the parent of the delegate and of both look buttons, so they go when it goes.
  RequestDelegate(QListView* view, const I18n& i18n, OnButton onButton, OnPainted onPainted)
      : QStyledItemDelegate(view), view_(view), onButton_(std::move(onButton)), onPainted_(std::move(onPainted)) {
    acceptLook_ = new QPushButton(i18n.tr(QStringLiteral("contacts.accept")), view);
    acceptLook_->setObjectName(QStringLiteral("primaryButton"));
    declineLook_ = new QPushButton(i18n.tr(QStringLiteral("contacts.reject")), view);
    // These buttons lend their style, text and size to the painted ones and must not appear
    // themselves.
    for (QPushButton* look : {acceptLook_, declineLook_}) {
      look->hide();
      look->setAttribute(Qt::WA_DontShowOnScreen);
    }
    // The filter brings the viewport's mouse moves and leave events here; editorEvent() handles
    // just presses, releases and double clicks.
    view->viewport()->installEventFilter(this);
  }

  // The height depends on the viewport's width and not on the request, which the view's uniform
  // item sizes rely on. Width 0 asks for no horizontal room: in list mode a row gets the full
  // width of the viewport anyway.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {0, rowHeight(view_->viewport()->width())};
  }

  // True when the avatar, the least text width and both buttons don't fit side by side. With
  // buttons 70 px wide the limit is 36 + 12 + 120 + 12 + 70 + 12 + 70 = 332, so a row of 331 folds
  // and one of 332 doesn't. The outcome plays no part, so handled and open rows fold together.
  [[nodiscard]] bool folded(int width) const {
    return width < kAvatarSide + kGap + kMinTextWidth + kGap + buttonSize(acceptLook_).width() + kGap +
                       buttonSize(declineLook_).width();
  }

  // Must add up the same parts that geometry() stacks, or buttons would be cut or overlap the next
  // row. With texts 34 px high and buttons 32, the line is 36 (the avatar): 8 + 36 + 8 = 52 px
  // unfolded, and 8 + 36 + 8 + 32 + 8 = 92 folded.
  [[nodiscard]] int rowHeight(int width) const {
    const int line = std::max(kAvatarSide, textHeight());
    const int buttons = std::max(buttonSize(acceptLook_).height(), buttonSize(declineLook_).height());
    if (folded(width)) return kRowMargin + line + kLineGap + buttons + kRowMargin;
    return kRowMargin + std::max(line, buttons) + kRowMargin;
  }

  // The one source of positions for painting, for hit tests in editorEvent() and for
  // requestButtonRect(), so that a click lands on what is drawn. Pass an empty statusText for an
  // open request. Everything is worked out left to right and mirrored at the end.
  [[nodiscard]] Geometry geometry(const QRect& row, Qt::LayoutDirection direction, const QString& statusText) const {
    Geometry g;
    const bool fold = folded(row.width());
    const QSize accept = buttonSize(acceptLook_);
    const QSize decline = buttonSize(declineLook_);
    const int buttonHeight = std::max(accept.height(), decline.height());
    const int line = fold ? std::max(kAvatarSide, textHeight()) : std::max({kAvatarSide, textHeight(), buttonHeight});
    const int middle = row.top() + kRowMargin + line / 2;
    g.avatar = QRect(row.left(), middle - kAvatarSide / 2, kAvatarSide, kAvatarSide);
    // QRect::right() is the last pixel inside, hence the + 1 and - 1 below. In an unfolded open
    // row from 0 to 399 with buttons 70 px wide, decline starts at 399 + 1 - 70 = 330, accept at
    // 330 - 12 - 70 = 248, and the texts run from 48 to 235, 188 px.
    int textRight = row.right();
    // An outcome takes the width of its text but at most a third of the row, say 80 px of 240, so
    // that a long translation leaves room for the name; paint() elides the rest.
    if (!statusText.isEmpty()) {
      // A pixel to spare: the advance is rounded, and the text must not elide at its own width.
      const int width = std::min(QFontMetrics(view_->font()).horizontalAdvance(statusText) + 2, row.width() / 3);
      g.status = QRect(row.right() + 1 - width, middle - QFontMetrics(view_->font()).height() / 2, width,
                       QFontMetrics(view_->font()).height());
      textRight = g.status.left() - kGap - 1;
    } else {
      // Folded, the buttons start below the avatar and texts and the texts keep the full width;
      // unfolded, they are centred on the same middle line and the texts end before them.
      const int buttonsTop = fold ? row.top() + kRowMargin + line + kLineGap : middle - buttonHeight / 2;
      g.decline = QRect(row.right() + 1 - decline.width(), buttonsTop, decline.width(), buttonHeight);
      g.accept = QRect(g.decline.left() - kGap - accept.width(), buttonsTop, accept.width(), buttonHeight);
      if (!fold) textRight = g.accept.left() - kGap - 1;
    }
    const int textLeft = g.avatar.right() + 1 + kGap;
    // A very narrow row could give a negative width here; 0 makes paint() skip both texts.
    g.texts = QRect(textLeft, middle - textHeight() / 2, std::max(0, textRight - textLeft + 1), textHeight());
    // Mirrors within the row: in a right-to-left row of 400 px starting at 0, the 36 px avatar
    // moves from 0 to 364.
    for (QRect* rect : {&g.avatar, &g.texts, &g.accept, &g.decline, &g.status}) {
      if (!rect->isNull()) *rect = QStyle::visualRect(direction, row, *rect);
    }
    return g;
  }

  // Draws the avatar, the texts, and then either the outcome or the buttons. The painted callback
  // runs inside the paint event, so it must not change the list or emit to the outside directly;
  // notePainted() puts that off to the event loop.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (onPainted_) onPainted_(index);
    const QString statusText = index.data(kStatusTextRole).toString();
    const Geometry g = geometry(option.rect, option.direction, statusText);
    const bool dark = isDarkItem(option);
    const ThemePalette colours = themeColor(dark);
    const QString name = index.data(Qt::DisplayRole).toString();
    const double ratio = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
    painter->drawPixmap(g.avatar, personAvatar(index.data(kFromRole).toString(), name, kAvatarSide, ratio, 6, dark,
                                               kLetterPixels));
    // visualAlignment() turns the row's leading edge into an absolute side, so the painter's
    // direction, which below follows each text, can't flip it: an Arabic name in an Arabic row
    // stays on the right.
    const Qt::Alignment leading = QStyle::visualAlignment(option.direction, Qt::AlignLeft) | Qt::AlignVCenter;
    const QFontMetrics nameMetrics(option.font);
    const QFont subFont = smallFont(option.font);
    const QFontMetrics subMetrics(subFont);
    // Font, pen and direction change below, and the view paints its other rows with the same
    // painter.
    painter->save();
    painter->setLayoutDirection(option.direction);
    const QString greeting = index.data(kGreetingRole).toString();
    if (g.texts.width() > 0) {
      // Without a greeting the name stands alone in the middle of the line.
      const int nameTop = greeting.isEmpty() ? g.texts.center().y() - nameMetrics.height() / 2 : g.texts.top();
      // Each text reads in its own direction at the row's leading edge: a Latin name elided in an
      // Arabic row ends in "…" at its right.
      painter->setFont(option.font);
      painter->setPen(colours.textPrimary);
      painter->setLayoutDirection(name.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
      painter->drawText(QRect(g.texts.left(), nameTop, g.texts.width(), nameMetrics.height()), leading | Qt::AlignAbsolute,
                        elidedPreview(nameMetrics, name, g.texts.width()));
      painter->setFont(subFont);
      painter->setPen(colours.textSecondary);
      painter->setLayoutDirection(greeting.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
      painter->drawText(
          QRect(g.texts.left(), g.texts.top() + nameMetrics.height() + kNameGap, g.texts.width(), subMetrics.height()),
          leading | Qt::AlignAbsolute, elidedPreview(subMetrics, greeting, g.texts.width()));
      painter->setLayoutDirection(option.direction);
    }
    if (!statusText.isEmpty()) {
      painter->setFont(option.font);
      painter->setPen(colours.textSecondary);
      painter->drawText(g.status, leading, nameMetrics.elidedText(statusText, Qt::ElideRight, g.status.width()));
    }
    painter->restore();
    // A handled request has no buttons, and its button rectangles are null.
    if (!statusText.isEmpty()) return;
    const QString id = index.data(kIdRole).toString();
    // The style option says that the mouse is over the row but not over which button, so the
    // cursor's position is read at painting time. This is why eventFilter() repaints the row as
    // the mouse moves.
    const QPoint cursor = view_->viewport()->mapFromGlobal(QCursor::pos());
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    paintButton(painter, acceptLook_, g.accept, hovered && g.accept.contains(cursor), pressedId_ == id && pressedAccept_);
    paintButton(painter, declineLook_, g.decline, hovered && g.decline.contains(cursor),
                pressedId_ == id && !pressedAccept_);
  }

  // A click is a left press and a release on the same button of the same request: pressing accept
  // and letting go over decline does nothing. A double click's second press comes as its own event
  // type and counts as a press, so that quick clicks in a row all work. Returns true for events it
  // has used.
  bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick) {
      return false;
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton || index.data(kStatusRole).toInt() != 0) return false;
    const Geometry g = geometry(option.rect, option.direction, QString());
    const QPoint at = mouse->position().toPoint();
    const bool onAccept = g.accept.contains(at);
    // Pressing or letting go beside the buttons drops a press under way and leaves the event to
    // the view.
    if (!onAccept && !g.decline.contains(at)) {
      release();
      return false;
    }
    const QString id = index.data(kIdRole).toString();
    if (type != QEvent::MouseButtonRelease) {
      pressedId_ = id;
      pressedAccept_ = onAccept;
      view_->viewport()->update(option.rect);
      return true;
    }
    // Compared before release() clears the pressed id. The press is cleared before the callback
    // runs, because that may change the list; the id is a copy and stays good.
    const bool clicked = pressedId_ == id && pressedAccept_ == onAccept;
    release();
    if (clicked && onButton_) onButton_(id, onAccept);
    return true;
  }

  // Watches without swallowing: the event goes on to the base class in either case.
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The view repaints a row when the mouse enters or leaves it; a button's hover needs the row
    // repainted as the mouse moves within it too.
    if (event->type() == QEvent::MouseMove) {
      const QModelIndex index = view_->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
      if (index.isValid()) view_->viewport()->update(view_->visualRect(index));
    } else if (event->type() == QEvent::Leave) {
      release();
    }
    return QStyledItemDelegate::eventFilter(watched, event);
  }

 private:
  static QFont smallFont(const QFont& font) {
    QFont small = font;
    small.setPixelSize(kSubPixelSize);
    return small;
  }

  // Counts both lines even for a row without a greeting, so that all rows keep one height.
  [[nodiscard]] int textHeight() const {
    return QFontMetrics(view_->font()).height() + kNameGap + QFontMetrics(smallFont(view_->font())).height();
  }

  // Polishing first applies the style sheet's font and padding; a size hint taken before it could
  // be too small for the button as drawn.
  static QSize buttonSize(QPushButton* look) {
    look->ensurePolished();
    return look->sizeHint();
  }

  // Draws through the hidden button's own style and hands that button over, so that style sheet
  // rules for its object name apply. Hover and press come from the caller, since the hidden button
  // gets no mouse; focus is taken out so that no painted button shows a focus frame.
  static void paintButton(QPainter* painter, QPushButton* look, const QRect& rect, bool hovered, bool pressed) {
    QStyleOptionButton option;
    option.initFrom(look);
    option.rect = rect;
    option.text = look->text();
    option.state |= QStyle::State_Enabled | QStyle::State_Raised;
    option.state &= ~QStyle::State_HasFocus;
    if (hovered) option.state |= QStyle::State_MouseOver;
    if (pressed) option.state |= QStyle::State_Sunken;
    look->style()->drawControl(QStyle::CE_PushButton, &option, painter, look);
  }

  // Repaints the whole viewport because the id is kept, not the row. With nothing pressed it
  // returns early and costs no repaint.
  void release() {
    if (pressedId_.isEmpty()) return;
    pressedId_.clear();
    view_->viewport()->update();
  }

  QListView* view_;
  OnButton onButton_;
  OnPainted onPainted_;
  QPushButton* acceptLook_ = nullptr;
  QPushButton* declineLook_ = nullptr;
  // The request's id rather than its row, since the list may change between press and release.
  // Empty means that nothing is pressed.
  QString pressedId_;
  bool pressedAccept_ = false;
};

// Puts the page together and ends with rebuild(), which sets the first visibility of list and
// placeholder and the stretches of the page. A null service is accepted: the list is empty and
// nothing is connected to it.
NewFriendsPanel::NewFriendsPanel(FriendRequests* requests, const I18n& i18n, QString ownNickname, QWidget* parent)
    : QWidget(parent), requests_(requests), i18n_(&i18n), ownNickname_(std::move(ownNickname)) {
  setObjectName(QStringLiteral("contactDetail"));
  auto* card = new QWidget(this);
  card->setObjectName(QStringLiteral("contactCard"));
  card->setMaximumWidth(kCardMaxWidth);
  QLabel* title = textLabel(QStringLiteral("contactName"), i18n.tr(QStringLiteral("contacts.new_friends")), card);
  searchEdit_ = new QLineEdit(card);
  searchEdit_->setObjectName(QStringLiteral("contactSearch"));
  searchEdit_->setPlaceholderText(i18n.tr(QStringLiteral("contacts.find_hint")));
  keepTextWhole(searchEdit_, QString(), kFieldFitLimit);
  auto* findButton = new QPushButton(i18n.tr(QStringLiteral("contacts.find")), card);
  findButton->setObjectName(QStringLiteral("primaryButton"));
  // Too narrow for the whole hint beside the button, the button goes under the field.
  auto* searchRow = new FoldRowLayout(nullptr, 8, 8);
  searchRow->setFoldToTrailingSide(true);
  searchRow->addWidget(searchEdit_, 1);
  searchRow->addWidget(findButton);
  statusLabel_ = textLabel(QStringLiteral("contactSub"), QString(), card);
  statusLabel_->setWordWrap(true);
  statusLabel_->hide();

  foundCard_ = new QWidget(card);
  foundCard_->setObjectName(QStringLiteral("foundCard"));
  foundCard_->hide();
  // A name or ID of one long word wraps within it rather than widen the card.
  cardName_ = new WrapAnywhereLabel(foundCard_);
  cardName_->setObjectName(QStringLiteral("contactName"));
  cardUsername_ = new WrapAnywhereLabel(foundCard_);
  cardUsername_->setObjectName(QStringLiteral("contactSub"));
  // The greeting holds the user's own name, which may be long: it wraps rather than cut.
  greetingEdit_ = new GreetingField(kGreetingMaxLength, foundCard_);
  greetingEdit_->setObjectName(QStringLiteral("contactSearch"));
  addButton_ = new QPushButton(i18n.tr(QStringLiteral("contacts.add")), foundCard_);
  addButton_->setObjectName(QStringLiteral("primaryButton"));
  alreadyFriendLabel_ = textLabel(QStringLiteral("contactSub"), i18n.tr(QStringLiteral("contacts.already_friend")), foundCard_);
  sendMessageButton_ = new QPushButton(i18n.tr(QStringLiteral("contacts.send_message")), foundCard_);
  sendMessageButton_->setObjectName(QStringLiteral("primaryButton"));
  // Holds four widgets of which two show at a time: the greeting with the add button, or the
  // friend note with the message button. showFoundUser() picks the pair.
  auto* actionRow = new FoldRowLayout(nullptr, 8, 8);
  actionRow->setFoldToTrailingSide(true);
  actionRow->addWidget(greetingEdit_, 1);
  actionRow->addWidget(addButton_);
  actionRow->addWidget(alreadyFriendLabel_, 1);
  actionRow->addWidget(sendMessageButton_);
  auto* cardLayout = new QVBoxLayout(foundCard_);
  cardLayout->setContentsMargins(16, 16, 16, 16);
  cardLayout->addWidget(cardName_);
  cardLayout->addWidget(cardUsername_);
  cardLayout->addLayout(actionRow);

  placeholder_ = textLabel(QStringLiteral("placeholder"), i18n.tr(QStringLiteral("contacts.requests_empty")), card);
  placeholder_->setAlignment(Qt::AlignCenter);
  // Thousands of requests are one view over the service's list: it paints the rows in view and
  // makes no widget per row.
  list_ = new QListView(card);
  list_->setObjectName(QStringLiteral("requestList"));
  list_->setFrameShape(QFrame::NoFrame);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Lets the view measure one row for all, which holds as long as the delegate's height depends on
  // the width alone.
  list_->setUniformItemSizes(true);
  // Laid out again after a resize, when the buttons may go under the texts or come back.
  list_->setWordWrap(true);
  // Moves must arrive with no button held, or the painted buttons would not light up under the
  // mouse.
  list_->setMouseTracking(true);
  list_->setMinimumHeight(kListMinimumHeight);
  list_->setAutoFillBackground(false);
  list_->viewport()->setAutoFillBackground(false);
  model_ = new RequestModel(requests_, i18n, this);
  delegate_ = new RequestDelegate(
      list_, i18n, [this](const QString& id, bool accept) { handleRequest(id, accept); },
      [this](const QModelIndex& index) {
        if (const FriendRequest* request = model_->request(index)) notePainted(*request);
      });
  list_->setItemDelegate(delegate_);
  list_->setModel(model_);
  // Pictures are looked up while painting, so a changed picture needs just a repaint of the
  // viewport, not new rows.
  connect(AvatarImages::instance(), &AvatarImages::changed, list_->viewport(), qOverload<>(&QWidget::update));

  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(kWideMargin, kWideMargin, kWideMargin, kWideMargin);
  layout->setSpacing(16);
  layout->addWidget(title);
  layout->addLayout(searchRow);
  layout->addWidget(statusLabel_);
  layout->addWidget(foundCard_);
  layout->addWidget(placeholder_);
  layout->addWidget(list_, 1);
  // A short window scrolls the page rather than squeeze its rows.
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("contactScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget(scroll);
  content->setObjectName(QStringLiteral("contactScrollContent"));
  scroll->setWidget(content);
  scroll->viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);
  card->setParent(content);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll);
  auto* pane = new QVBoxLayout(content);
  pane_ = pane;
  pane->setContentsMargins(kWideMargin, kWideMargin, kWideMargin, kWideMargin);
  // Centred between stretches rather than by alignment, so that folded rows get the height they
  // need at the width the card really has.
  auto* centre = new QHBoxLayout();
  centre->addStretch(1);
  // At 100 parts of 102 the card takes nearly all the width, about 400 px of 408, until it reaches
  // its maximum; the stretches at the sides then share the rest.
  centre->addWidget(card, 100);
  centre->addStretch(1);
  pane->addLayout(centre);
  pane->addStretch(1);
  // The limit is 480 + 2 * 24 = 528 px, the panel width at which the widest card still has both
  // wide margins beside it.
  narrowMarginsBelow(this, kCardMaxWidth + 2 * kWideMargin, pane, kNarrowPanelMargin, layout, kNarrowCardMargin);

  // Typing makes the answer to a running search out of date and hides the card, so that a request
  // can't go to someone found for an earlier text.
  connect(searchEdit_, &QLineEdit::textChanged, this, [this] {
    ++findGeneration_;
    setStatus(QString());
    foundCard_->hide();
  });
  connect(searchEdit_, &QLineEdit::returnPressed, this, [this] { find(searchEdit_->text()); });
  connect(findButton, &QPushButton::clicked, this, [this] { find(searchEdit_->text()); });
  connect(addButton_, &QPushButton::clicked, this, &NewFriendsPanel::addFound);
  connect(greetingEdit_, &GreetingField::returnPressed, this, &NewFriendsPanel::addFound);
  connect(sendMessageButton_, &QPushButton::clicked, this, [this] { emit sendMessageRequested(shownUser_.id); });
  if (requests_ != nullptr) connect(requests_, &FriendRequests::changed, this, &NewFriendsPanel::rebuild);
  rebuild();
}

// Two codes have words of their own here; the rest go to the shared error texts.
QString NewFriendsPanel::errorText(int code) const {
  if (code == -1) return i18n_->tr(QStringLiteral("common.network_error"));
  if (code == 3002) return i18n_->tr(QStringLiteral("contacts.request_refused"));
  return i18n_->errorText(code);
}

// An empty text hides the label too, so that it takes no room in the layout.
void NewFriendsPanel::setStatus(const QString& text) {
  statusLabel_->setText(text);
  statusLabel_->setVisible(!text.isEmpty());
}

// Runs at the end of the constructor and on each change signal of the service. The scroll position
// is read before the sync and put back after it, because a reset of the rows would send the view
// to the top; a value past the end of a shorter list is clamped by the scroll bar.
void NewFriendsPanel::rebuild() {
  const int scroll = list_->verticalScrollBar()->value();
  model_->sync();
  list_->verticalScrollBar()->setValue(scroll);
  const bool empty = model_->rowCount(QModelIndex()) == 0;
  placeholder_->setVisible(empty);
  list_->setVisible(!empty);
  // With rows the card reaches down the page and the list scrolls within it; without, the card
  // keeps to its content at the top.
  pane_->setStretch(0, empty ? 0 : 1);
  // Items 0 and 1 are the row holding the card and the stretch below it, in the order in which the
  // constructor adds them; a new item above them would shift both numbers.
  pane_->setStretch(1, empty ? 1 : 0);
}

// Collects requesters during painting and reports them in one signal when the event loop runs
// again. The first one starts the timer, and the hash keeps one entry per requester: rows from a,
// b and a give one signal with two entries. A request without a sender id is left out.
void NewFriendsPanel::notePainted(const FriendRequest& request) {
  if (request.fromId.isEmpty()) return;
  if (painted_.isEmpty()) {
    QTimer::singleShot(0, this, [this] {
      // Emptied before the signal goes out, so that a repaint caused by a receiver starts a new
      // batch with its own timer.
      const QHash<QString, FriendRequest> painted = std::exchange(painted_, {});
      if (!painted.isEmpty()) emit requestersShown(painted.values());
    });
  }
  painted_.insert(request.fromId, request);
}

// The position in the service's list, which is also the model's row once the two are in sync; -1
// for an unknown id or without a service.
int NewFriendsPanel::rowOf(const QString& requestId) const {
  if (requests_ == nullptr) return -1;
  const QList<FriendRequest>& list = requests_->requests();
  for (qsizetype i = 0; i < list.size(); ++i) {
    if (list.at(i).id == requestId) return int(i);
  }
  return -1;
}

// Empty for an unknown or handled request and while the list is hidden. The rectangle is relative
// to the viewport and may lie outside it when the row is scrolled away, which clickRequestButton()
// checks.
QRect NewFriendsPanel::requestButtonRect(const QString& requestId, bool accept) const {
  const int row = rowOf(requestId);
  if (row < 0 || list_->isHidden()) return {};
  const QModelIndex index = model_->index(row);
  if (index.data(kStatusRole).toInt() != 0) return {};
  const RequestDelegate::Geometry g = delegate_->geometry(list_->visualRect(index), list_->layoutDirection(), QString());
  return accept ? g.accept : g.decline;
}

// Sends the answer and leaves the row alone: its new look comes with the service's change signal.
// The callback holds a QPointer because the panel may be gone by the time it runs. Success clears
// an older error from the status line.
void NewFriendsPanel::handleRequest(const QString& requestId, bool accept) {
  if (requests_ == nullptr) return;
  QPointer<NewFriendsPanel> self(this);
  auto done = [self](int code) {
    if (self == nullptr) return;
    self->setStatus(code == 0 ? QString() : self->errorText(code));
  };
  if (accept) {
    requests_->accept(requestId, done);
  } else {
    requests_->reject(requestId, done);
  }
}

void NewFriendsPanel::find(const QString& text) {
  // Must come before the new number is taken, as textChanged raises it too. From 4, setText()
  // makes it 5 and this search takes 6; one more typed letter makes it 7 and the answer to 6 is
  // dropped. With the same text no signal comes, so the status and card are cleared below as well.
  if (searchEdit_->text() != text) searchEdit_->setText(text);
  setStatus(QString());
  foundCard_->hide();
  const qint64 generation = ++findGeneration_;
  if (requests_ == nullptr) return;
  QPointer<NewFriendsPanel> self(this);
  requests_->search(text, [self, generation](int code, bool found, const FoundUser& user) {
    if (self == nullptr || self->findGeneration_ != generation) return;
    if (code != 0) {
      self->setStatus(self->errorText(code));
    } else if (found) {
      self->showFoundUser(user);
    } else {
      self->setStatus(self->i18n_->tr(QStringLiteral("contacts.user_not_found")));
    }
  });
}

void NewFriendsPanel::showFoundUser(const FoundUser& user) {
  // Keeps a search still under way from replacing this card.
  ++findGeneration_;
  setStatus(QString());
  shownUser_ = user;
  cardName_->setText(nameOrUnnamed(user.nickname, *i18n_));
  cardUsername_->setText(user.username.isEmpty()
                             ? QString()
                             : i18n_->tr(QStringLiteral("contacts.username"), {{QStringLiteral("id"), user.username}}));
  cardUsername_->setVisible(!user.username.isEmpty());
  const QString greeting = i18n_->tr(QStringLiteral("contacts.greeting_default"), {{QStringLiteral("name"), ownNickname_}});
  greetingEdit_->setText(greeting);
  greetingEdit_->setVisible(!user.isFriend);
  // Reads shownUser_, so it must follow the assignment above. A person whose request is still on
  // its way is shown again with the button disabled.
  updateAddButton();
  addButton_->setVisible(!user.isFriend);
  alreadyFriendLabel_->setVisible(user.isFriend);
  sendMessageButton_->setVisible(user.isFriend);
  foundCard_->show();
}

void NewFriendsPanel::focusSearch() {
  searchEdit_->setFocus(Qt::OtherFocusReason);
  searchEdit_->selectAll();
}

// The sending state belongs to the person and not to the card: finding someone else gives an
// enabled button while the first request still runs.
void NewFriendsPanel::updateAddButton() {
  const bool sending = sendingIds_.contains(shownUser_.id);
  greetingEdit_->setEnabled(!sending);
  addButton_->setEnabled(!sending);
  addButton_->setText(i18n_->tr(sending ? QStringLiteral("conv.preview.sending") : QStringLiteral("contacts.add")));
}

// Enter in the greeting comes here as well as the button, so the conditions are checked here and
// not left to the button's state. A friend, a hidden card or a request already on its way to this
// person ends it.
void NewFriendsPanel::addFound() {
  const QString id = shownUser_.id;
  if (id.isEmpty() || shownUser_.isFriend || foundCard_->isHidden()) return;
  if (sendingIds_.contains(id) || requests_ == nullptr) return;
  // Entered before send(), so that the callback finds the id to remove even if it runs at once.
  sendingIds_.insert(id);
  setStatus(QString());
  updateAddButton();
  QPointer<NewFriendsPanel> self(this);
  requests_->send(id, greetingEdit_->text(), [self, id](int code, bool accepted) {
    if (self == nullptr) return;
    // The id is removed whatever the card now shows, or this person could not be asked again. The
    // rest is for the card of the same person: if b was found while the request to a ran, the
    // answer for a leaves b's card and status alone.
    self->sendingIds_.remove(id);
    if (self->shownUser_.id != id || self->shownUser_.isFriend || self->foundCard_->isHidden()) return;
    self->updateAddButton();
    if (code != 0) {
      self->setStatus(self->errorText(code));
      return;
    }
    self->setStatus(self->i18n_->tr(accepted ? QStringLiteral("contacts.became_friends")
                                             : QStringLiteral("contacts.request_sent")));
    self->foundCard_->hide();
  });
}

// isHidden() tells whether the label itself was hidden, so the text is also right while the whole
// panel is off screen; isVisible() would be false then.
QString NewFriendsPanel::statusText() const { return statusLabel_->isHidden() ? QString() : statusLabel_->text(); }

bool NewFriendsPanel::isCardShown() const { return !foundCard_->isHidden(); }

QStringList NewFriendsPanel::cardTexts() const {
  QStringList texts;
  for (QLabel* label : {cardName_, cardUsername_, alreadyFriendLabel_}) {
    if (!label->isHidden()) texts.append(label->text());
  }
  if (!addButton_->isHidden()) texts.append(addButton_->text());
  if (!sendMessageButton_->isHidden()) texts.append(sendMessageButton_->text());
  return texts;
}

// One string per request in the order of the list, such as "name | greeting | [accept] |
// [decline]", or with the outcome in place of the buttons. An empty list gives the placeholder's
// text as its single entry.
QStringList NewFriendsPanel::rowTexts() const {
  QStringList rows;
  const int count = model_->rowCount(QModelIndex());
  if (count == 0) return {placeholder_->text()};
  for (int row = 0; row < count; ++row) {
    const QModelIndex index = model_->index(row);
    QStringList parts{index.data(Qt::DisplayRole).toString(), index.data(kGreetingRole).toString()};
    const QString status = index.data(kStatusTextRole).toString();
    if (status.isEmpty()) {
      parts << QLatin1Char('[') + i18n_->tr(QStringLiteral("contacts.accept")) + QLatin1Char(']')
            << QLatin1Char('[') + i18n_->tr(QStringLiteral("contacts.reject")) + QLatin1Char(']');
    } else {
      parts << status;
    }
    rows.append(parts.join(QLatin1String(" | ")));
  }
  return rows;
}

QString NewFriendsPanel::addButtonText() const { return addButton_->text(); }

bool NewFriendsPanel::isAddEnabled() const { return addButton_->isEnabled(); }

QString NewFriendsPanel::greetingText() const { return greetingEdit_->text(); }

void NewFriendsPanel::setGreetingText(const QString& text) { greetingEdit_->setText(text); }

void NewFriendsPanel::clickAdd() { addButton_->click(); }

void NewFriendsPanel::clickSendMessage() { sendMessageButton_->click(); }

// Goes the way of a real click, through the viewport to the delegate's editorEvent(). The row is
// scrolled into view first, as the button's rectangle depends on the scroll position. True means
// that both events were sent, not that the service has answered.
bool NewFriendsPanel::clickRequestButton(const QString& requestId, bool accept) {
  const int row = rowOf(requestId);
  if (row < 0) return false;
  list_->scrollTo(model_->index(row));
  const QRect button = requestButtonRect(requestId, accept);
  QWidget* viewport = list_->viewport();
  // Only a button the mouse could reach on screen.
  if (button.isEmpty() || !viewport->isVisible() || !viewport->rect().contains(button)) return false;
  const QPointF at = button.center();
  const QPointF global = viewport->mapToGlobal(at);
  QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(viewport, &press);
  // By the time of a release the left button no longer counts as held, hence NoButton for the
  // buttons still down.
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(viewport, &release);
  return true;
}

}  // namespace pellumo::desktop
