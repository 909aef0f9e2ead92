/*
 * Shows the comments of one post and lets the user write, answer and delete them. Pages from the
 * server go into comments_, the only store: the Rows model makes texts from it on demand, and the
 * delegate measures and draws them. Changes to comments_ must go through the model's replace or
 * append so that the view stays in step. After a comment is sent or deleted the list is loaded
 * anew and changed() is emitted. Each reload raises generation_, which makes replies to earlier
 * loads stale.
 */
#include "desktop/channels/comments_dialog.h"

#include <QAbstractListModel>
#include <QBoxLayout>
#include <QDateTime>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <algorithm>

#include "desktop/host/text_bounds.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/own_direction_delegate.h"
#include "desktop/ui/reading_direction.h"

namespace pellumo::desktop {

namespace {

constexpr int kIdRole = Qt::UserRole + 1;
// A row's first line (who wrote, to whom), and what follows it: the comment and its time.
constexpr int kHeadRole = Qt::UserRole + 2;
constexpr int kRestRole = Qt::UserRole + 3;
// The comment alone, as the row's height follows it.
constexpr int kBodyRole = Qt::UserRole + 4;
// Counted in UTF-16 units, as QLineEdit counts its length.
constexpr int kInputMaxUnits = 2000;
// The room the row leaves beside and around its text.
constexpr int kRowSideRoom = 32;
constexpr int kRowExtraHeight = 24;

// Rows of comments: the first line one line high, elided (names arrive later and change no row's
// height), under it the comment wrapped. Each row is measured once at a width, when the view lays
// it out, and its height kept for as long as the rows and the width stay.
class CommentRowDelegate : public OwnDirectionDelegate {
 public:
  explicit CommentRowDelegate(QListView* view) : OwnDirectionDelegate(view), view_(view) {}

  // Never below 1, so that a view not yet laid out or very narrow gives a usable width: 400 pixels
  // leave 368, 20 leave 1.
  [[nodiscard]] int textWidth() const { return std::max(1, view_->viewport()->width() - kRowSideRoom); }

  // Measures a row once and answers from heights_ afterwards. The method is const, as Qt declares
  // it, which is why the cache is mutable.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
    const int width = textWidth();
    // Wrapping depends on the width, so a new width makes every stored height invalid.
    if (width != width_) {
      heights_.clear();
      width_ = width;
    }
    const int row = index.row();
    // A row beyond the list, or one holding -1, has not been measured yet.
    if (row < heights_.size() && heights_.at(row) >= 0) return {width, heights_.at(row)};
    // The first and last lines stand in for the names and the time, one line each.
    const QString text = QStringLiteral("M\n") + index.data(kBodyRole).toString() + QStringLiteral("\nM");
    // The rectangle is far taller than bounded text needs, so only the width limits the layout. A
    // comment that wraps to three lines counts as five; at 16 pixels a line that is 80, and 104
    // with the extra room.
    const QRect bounds = QFontMetrics(view_->font()).boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, text);
    const int height = bounds.height() + kRowExtraHeight;
    // Rows can be asked for in any order. If row 5 comes first, rows 0 to 4 are filled with -1 and
    // measured later.
    if (row >= heights_.size()) heights_.resize(row + 1, -1);
    heights_[row] = height;
    return {width, height};
  }

  // The rows changed as a whole.
  void forget() { heights_.clear(); }

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    OwnDirectionDelegate::initStyleOption(option, index);
    const QVariant head = index.data(kHeadRole);
    // A row without a head keeps the text the base class gave it.
    if (!head.isValid()) return;
    // Line breaks as the item's own text gets them: lines the style breaks at.
    option->text = elidedPreview(option->fontMetrics, head.toString(), textWidth()) + u'\n' + index.data(kRestRole).toString();
    option->text.replace(u'\n', QChar::LineSeparator);
  }

 private:
  QListView* view_;
  mutable QList<int> heights_;
  mutable int width_ = -1;
};

}  // namespace

// The dialog's comments as rows: a row's texts are made when the view asks for them, for the rows
// it shows, and kept nowhere.
class CommentsDialog::Rows : public QAbstractListModel {
 public:
  Rows(const CommentsDialog& dialog, QObject* parent) : QAbstractListModel(parent), dialog_(dialog) {}

  // A flat list: rows themselves have no children.
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(dialog_.comments_.size()); }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= dialog_.comments_.size()) return {};
    const PostComment& c = dialog_.comments_.at(index.row());
    switch (role) {
      case kIdRole:
        return c.id;
      case kHeadRole:
        return head(c);
      case kRestRole:
        return rest(c);
      case kBodyRole:
        return body(c);
      case Qt::DisplayRole:
        return head(c) + u'\n' + rest(c);
      default:
        return {};
    }
  }

  // Around a change of all the comments, of comments added at the end, and of names only.
  template <typename Change>
  void replace(Change change) {
    // The comments may change only between these two calls. The reset at the end also makes the
    // delegate forget its heights, since the same row number may now hold another comment.
    beginResetModel();
    change();
    endResetModel();
  }
  template <typename Change>
  void append(qsizetype count, Change change) {
    // An empty page must not reach beginInsertRows, whose last row would come before its first.
    // Skipping the change loses nothing then.
    if (count <= 0) return;
    // With 20 comments and 5 new ones the rows announced are 20 to 24. The count must match what
    // the change adds. Earlier rows keep their measured heights.
    const int first = int(dialog_.comments_.size());
    beginInsertRows(QModelIndex(), first, first + int(count) - 1);
    change();
    endInsertRows();
  }
  void repaint() {
    // Without comments the last row would be -1. Only the data is announced as changed, so heights
    // stay, which holds because names take one line whatever their length.
    if (!dialog_.comments_.isEmpty()) emit dataChanged(index(0), index(int(dialog_.comments_.size()) - 1));
  }

 private:
  // Names and comments of any length: the row lays out and measures bounded prefixes. Names and the
  // comment read in their own directions, the row in its first name's.
  [[nodiscard]] QString head(const PostComment& c) const {
    QString head = previewLine(dialog_.displayName(c.userId));
    // A comment that answers nobody shows its writer's name alone; otherwise both names go into
    // one translated phrase.
    if (c.replyToUserId.isEmpty()) return head;
    return dialog_.i18n_.tr(QStringLiteral("comment.head_reply"),
                            {{QStringLiteral("name"), ownDirectionRun(head)},
                             {QStringLiteral("to"), ownDirectionRun(previewLine(dialog_.displayName(c.replyToUserId)))}});
  }
  [[nodiscard]] static QString body(const PostComment& c) { return ownDirectionRun(previewParagraphs(c.text)); }
  [[nodiscard]] static QString rest(const PostComment& c) {
    const QString when =
        leftToRightRun(QDateTime::fromMSecsSinceEpoch(c.createdMs).toLocalTime().toString(QStringLiteral("MM-dd HH:mm")));
    return body(c) + u'\n' + when;
  }

  const CommentsDialog& dialog_;
};

CommentsDialog::CommentsDialog(ApiClient& api, QString channelId, quint64 seq, QString myUserId, NameResolver nameOf,
                               const I18n& i18n, QWidget* parent)
    : QDialog(parent),
      api_(api),
      channelId_(std::move(channelId)),
      seq_(seq),
      myUserId_(std::move(myUserId)),
      nameOf_(std::move(nameOf)),
      i18n_(i18n) {
  setObjectName(QStringLiteral("commentsDialog"));
  setWindowTitle(i18n.tr(QStringLiteral("comment.title")));
  resize(420, 560);

  rows_ = new Rows(*this, this);
  list_ = new QListView(this);
  list_->setObjectName(QStringLiteral("conversationList"));
  list_->setWordWrap(true);
  list_->setTextElideMode(Qt::ElideNone);
  // Laid out again at a new width, a few rows a turn however many the thread holds.
  list_->setResizeMode(QListView::Adjust);
  list_->setLayoutMode(QListView::Batched);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  auto* delegate = new CommentRowDelegate(list_);
  list_->setItemDelegate(delegate);
  list_->setModel(rows_);
  // The delegate's heights are indexed by row and would be wrong after a reset. Appended rows need
  // no such call, as they only extend the list.
  connect(rows_, &QAbstractItemModel::modelReset, list_, [delegate] { delegate->forget(); });
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list_, &QListView::customContextMenuRequested, this, &CommentsDialog::showContextMenu);
  connect(list_, &QListView::doubleClicked, this, &CommentsDialog::replyToRow);

  statusLabel_ = new QLabel(this);
  statusLabel_->setObjectName(QStringLiteral("placeholder"));
  statusLabel_->setAlignment(Qt::AlignCenter);
  statusLabel_->setWordWrap(true);
  statusLabel_->setTextFormat(Qt::PlainText);
  statusLabel_->hide();

  moreButton_ = new QPushButton(i18n.tr(QStringLiteral("comment.more")), this);
  moreButton_->setFlat(true);
  moreButton_->hide();
  connect(moreButton_, &QPushButton::clicked, this, &CommentsDialog::loadMore);

  input_ = new QLineEdit(this);
  input_->setPlaceholderText(i18n.tr(QStringLiteral("comment.placeholder")));
  input_->setMaxLength(kInputMaxUnits);
  connect(input_, &QLineEdit::returnPressed, this, &CommentsDialog::send);
  connect(input_, &QLineEdit::textChanged, this,
          [this](const QString& text) { sendButton_->setEnabled(isValidCommentText(text) && !sending_); });

  sendButton_ = new QPushButton(i18n.tr(QStringLiteral("chat.send")), this);
  sendButton_->setObjectName(QStringLiteral("primaryButton"));
  sendButton_->setEnabled(false);
  // Return in the input already reaches send() through returnPressed; an auto-default button in a
  // dialog could be clicked by the same key.
  sendButton_->setAutoDefault(false);
  connect(sendButton_, &QPushButton::clicked, this, &CommentsDialog::send);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(8);
  layout->addWidget(list_, 1);
  layout->addWidget(moreButton_);
  layout->addWidget(statusLabel_);
  auto* row = new QHBoxLayout;
  row->addWidget(input_, 1);
  row->addWidget(sendButton_);
  layout->addLayout(row);

  // Comes last, as the reply handler uses the list, the label and the button made above.
  reload();
}

// An empty text hides the note. It reads comments_ to decide on the layout, so it must be called
// after the comments have changed and not before.
void CommentsDialog::setStatusText(const QString& text) {
  statusLabel_->setText(text);
  statusLabel_->setVisible(!text.isEmpty());
  // With no comment to show, the note ("No comments yet", a failed load) stands where the list
  // would, not under an empty list.
  const bool alone = !text.isEmpty() && comments_.isEmpty();
  // A note beside existing comments stays under the list, as after a failed reload. Only without
  // comments does it take the list's place and the stretch.
  list_->setVisible(!alone);
  if (auto* column = qobject_cast<QVBoxLayout*>(layout())) column->setStretchFactor(statusLabel_, alone ? 1 : 0);
}

void CommentsDialog::reload() {
  const quint64 generation = ++generation_;
  // A page that was still loading is now stale, and its reply returns before it clears this flag.
  // Left set, it would block loadMore for good.
  loadingMore_ = false;
  QPointer<CommentsDialog> self(this);
  loadComments(api_, channelId_, seq_, QString(), this, [self, generation](int code, const CommentPage& page) {
    if (!self || generation != self->generation_) return;
    if (code == 0) {
      // The old comments stay visible until the new ones are here, and on failure they remain with
      // the message below them.
      self->rows_->replace([&] { self->comments_ = page.comments; });
      self->hasMore_ = page.hasMore;
      self->render();
      return;
    }
    self->setStatusText(code == -1 ? self->i18n_.tr(QStringLiteral("common.network_error"))
                                   : self->i18n_.errorText(code));
  });
}

void CommentsDialog::loadMore() {
  // The last comment's id is the cursor for the next page, so there must be one. The flag keeps a
  // double click from adding the same page twice.
  if (!hasMore_ || comments_.isEmpty() || loadingMore_) return;
  loadingMore_ = true;
  // Takes the current number without raising it: a later reload makes this page stale, while the
  // page does not disturb a reload under way.
  const quint64 generation = generation_;
  QPointer<CommentsDialog> self(this);
  loadComments(api_, channelId_, seq_, comments_.last().id, this,
               [self, generation](int code, const CommentPage& page) {
                 if (!self || generation != self->generation_) return;
                 self->loadingMore_ = false;
                 // A failure shows nothing; the button stays, and the next click asks for the same
                 // page again.
                 if (code != 0) return;
                 self->rows_->append(page.comments.size(), [&] { self->comments_.append(page.comments); });
                 self->hasMore_ = page.hasMore;
                 self->render();
               });
}

void CommentsDialog::render() {
  // The rows' texts are made as they show: names known since then show at the next paint.
  rows_->repaint();
  moreButton_->setVisible(hasMore_);
  // Also removes an earlier error message, since the text is empty as soon as there are comments.
  setStatusText(comments_.isEmpty() ? i18n_.tr(QStringLiteral("comment.empty")) : QString());
}

void CommentsDialog::replyToRow(const QModelIndex& index) { setReplyTo(index.data(kIdRole).toString()); }

// Searches the loaded comments only. The pointer leads into comments_ and is good only until the
// list changes, so callers use it at once and do not keep it.
const PostComment* CommentsDialog::find(const QString& commentId) const {
  for (const PostComment& c : comments_) {
    if (c.id == commentId) return &c;
  }
  return nullptr;
}

// A missing resolver and an unknown name both end in the general title for a user, so a row never
// lacks a name.
QString CommentsDialog::displayName(const QString& userId) const {
  const QString name = nameOf_ ? nameOf_(userId) : QString();
  return name.isEmpty() ? i18n_.tr(QStringLiteral("conv.title.user")) : name;
}

// Only the user's own loaded comments. An empty own id allows none, which also keeps it from
// matching a comment without a writer.
bool CommentsDialog::canDelete(const QString& commentId) const {
  const PostComment* c = find(commentId);
  return c && !myUserId_.isEmpty() && c->userId == myUserId_;
}

// Starts an answer to the comment, or ends it when the id is empty or no longer loaded. The
// placeholder shows which of the two holds, and send() passes the stored id on.
void CommentsDialog::setReplyTo(const QString& commentId) {
  const PostComment* c = commentId.isEmpty() ? nullptr : find(commentId);
  if (!c) {
    replyToCommentId_.clear();
    input_->setPlaceholderText(i18n_.tr(QStringLiteral("comment.placeholder")));
    return;
  }
  replyToCommentId_ = commentId;
  input_->setPlaceholderText(i18n_.tr(QStringLiteral("comment.reply_to"), {{QStringLiteral("name"), displayName(c->userId)}}));
  input_->setFocus();
}

void CommentsDialog::send() {
  const QString text = input_->text();
  // The flag is needed beside the disabled button, because Return in the input calls send()
  // directly.
  if (sending_ || !isValidCommentText(text)) return;
  sending_ = true;
  sendButton_->setEnabled(false);
  QPointer<CommentsDialog> self(this);
  postComment(api_, channelId_, seq_, text, replyToCommentId_, this, [self](int code, const PostComment&) {
    if (!self) return;
    self->sending_ = false;
    if (code == 0) {
      self->input_->clear();
      self->setReplyTo(QString());
      self->setStatusText(QString());
      // The new comment is read back with the first page instead of being inserted here. Pages
      // fetched with loadMore are gone afterwards and have to be asked for again.
      self->reload();
      emit self->changed(self->seq_);
      return;
    }
    QString message;
    // Codes 4002 and 4003 have texts of their own for posting; remove() shows a different text for
    // 4003.
    if (code == -1) {
      message = self->i18n_.tr(QStringLiteral("common.network_error"));
    } else if (code == 4002) {
      message = self->i18n_.tr(QStringLiteral("comment.need_subscribe"));
    } else if (code == 4003) {
      message = self->i18n_.tr(QStringLiteral("comment.closed"));
    } else {
      message = self->i18n_.errorText(code);
    }
    self->setStatusText(message);
    // The text and the reply target are kept for another try. While sending_ was set, edits left
    // the button disabled, so it is worked out again from the text as it is now.
    self->sendButton_->setEnabled(isValidCommentText(self->input_->text()));
  });
}

// Checks ownership again, because the list may have been reloaded between opening the menu and
// choosing from it.
void CommentsDialog::remove(const QString& commentId) {
  if (!canDelete(commentId)) return;
  QPointer<CommentsDialog> self(this);
  const QString question = i18n_.tr(QStringLiteral("comment.delete_confirm"));
  bool yes = false;
  if (confirmHook_) {
    yes = confirmHook_(question);
  } else {
    // Cancel is the default, so Enter does not delete.
    yes = QMessageBox::question(this, i18n_.tr(QStringLiteral("comment.title")), question,
                                QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel) == QMessageBox::Yes;
  }
  // The box runs its own event loop, in which the dialog can be destroyed, so self is tested
  // before a member is used.
  if (!self || !yes) return;
  deleteComment(api_, channelId_, commentId, this, [self](int code) {
    if (!self) return;
    if (code == 0) {
      self->reload();
      emit self->changed(self->seq_);
      return;
    }
    if (code == -1) {
      self->setStatusText(self->i18n_.tr(QStringLiteral("common.network_error")));
    } else if (code == 4003) {
      self->setStatusText(self->i18n_.tr(QStringLiteral("comment.delete_forbidden")));
    } else {
      self->setStatusText(self->i18n_.errorText(code));
    }
  });
}

// The entries hold the comment's id and not its row, so they still mean the same comment after a
// reload. The caller deletes the menu; until then it belongs to the dialog.
QMenu* CommentsDialog::buildMenu(const QString& commentId) {
  auto* menu = new QMenu(this);
  menu->addAction(i18n_.tr(QStringLiteral("comment.reply")), this, [this, commentId] { setReplyTo(commentId); });
  if (canDelete(commentId)) {
    QPointer<CommentsDialog> self(this);
    menu->addAction(i18n_.tr(QStringLiteral("comment.delete")), this, [self, commentId] {
      if (self) self->remove(commentId);
    });
  }
  return menu;
}

void CommentsDialog::showContextMenu(const QPoint& pos) {
  const QModelIndex index = list_->indexAt(pos);
  if (!index.isValid()) return;
  QPointer<CommentsDialog> self(this);
  // exec() runs an event loop. If the dialog goes away in it, the menu goes with it as its child,
  // so neither may be used unchecked afterwards.
  QPointer<QMenu> menu(buildMenu(index.data(kIdRole).toString()));
  // A scroll area reports the position in its viewport's coordinates, so the viewport does the
  // mapping.
  menu->exec(list_->viewport()->mapToGlobal(pos));
  if (!self) return;
  delete menu.data();
}

}  // namespace pellumo::desktop
