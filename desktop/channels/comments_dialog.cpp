#include "desktop/channels/comments_dialog.h"

#include <QBoxLayout>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "desktop/host/text_bounds.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/own_direction_delegate.h"
#include "desktop/ui/reading_direction.h"

namespace pellumo::desktop {

namespace {

constexpr int kIdRole = Qt::UserRole + 1;
constexpr int kInputMaxUnits = 2000;

}  // namespace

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

  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("conversationList"));
  list_->setWordWrap(true);
  list_->setTextElideMode(Qt::ElideNone);
  list_->setItemDelegate(new OwnDirectionDelegate(list_));
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list_, &QListWidget::customContextMenuRequested, this, &CommentsDialog::showContextMenu);
  connect(list_, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { setReplyTo(item->data(kIdRole).toString()); });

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

  reload();
}

void CommentsDialog::setStatusText(const QString& text) {
  statusLabel_->setText(text);
  statusLabel_->setVisible(!text.isEmpty());
  // With no comment to show, the note ("No comments yet", a failed load) stands where the list
  // would, not under an empty list.
  const bool alone = !text.isEmpty() && list_->count() == 0;
  list_->setVisible(!alone);
  if (auto* column = qobject_cast<QVBoxLayout*>(layout())) column->setStretchFactor(statusLabel_, alone ? 1 : 0);
}

void CommentsDialog::reload() {
  const quint64 generation = ++generation_;
  loadingMore_ = false;
  QPointer<CommentsDialog> self(this);
  loadComments(api_, channelId_, seq_, QString(), this, [self, generation](int code, const CommentPage& page) {
    if (!self || generation != self->generation_) return;
    if (code == 0) {
      self->comments_ = page.comments;
      self->hasMore_ = page.hasMore;
      self->render();
      return;
    }
    self->setStatusText(code == -1 ? self->i18n_.tr(QStringLiteral("common.network_error"))
                                   : self->i18n_.errorText(code));
  });
}

void CommentsDialog::loadMore() {
  if (!hasMore_ || comments_.isEmpty() || loadingMore_) return;
  loadingMore_ = true;
  const quint64 generation = generation_;
  QPointer<CommentsDialog> self(this);
  loadComments(api_, channelId_, seq_, comments_.last().id, this,
               [self, generation](int code, const CommentPage& page) {
                 if (!self || generation != self->generation_) return;
                 self->loadingMore_ = false;
                 if (code != 0) return;
                 self->comments_.append(page.comments);
                 self->hasMore_ = page.hasMore;
                 self->render();
               });
}

void CommentsDialog::render() {
  list_->clear();
  const int width = std::max(1, list_->viewport()->width() - 32);
  const QFontMetrics metrics(list_->font());
  for (const PostComment& c : comments_) {
    // Names and comments of any length: the list lays out and measures bounded prefixes. Names and
    // the comment read in their own directions, the row in its first name's.
    QString head = previewLine(displayName(c.userId));
    if (!c.replyToUserId.isEmpty()) {
      head = i18n_.tr(QStringLiteral("comment.head_reply"), {{QStringLiteral("name"), ownDirectionRun(head)},
                                                             {QStringLiteral("to"), ownDirectionRun(previewLine(displayName(c.replyToUserId)))}});
    }
    const QString when =
        leftToRightRun(QDateTime::fromMSecsSinceEpoch(c.createdMs).toLocalTime().toString(QStringLiteral("MM-dd HH:mm")));
    const QString text = head + u'\n' + ownDirectionRun(previewParagraphs(c.text)) + u'\n' + when;
    auto* item = new QListWidgetItem(text, list_);
    item->setData(kIdRole, c.id);
    const QRect bounds = metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, text);
    item->setSizeHint(QSize(width, bounds.height() + 24));
  }
  moreButton_->setVisible(hasMore_);
  setStatusText(comments_.isEmpty() ? i18n_.tr(QStringLiteral("comment.empty")) : QString());
}

const PostComment* CommentsDialog::find(const QString& commentId) const {
  for (const PostComment& c : comments_) {
    if (c.id == commentId) return &c;
  }
  return nullptr;
}

QString CommentsDialog::displayName(const QString& userId) const {
  const QString name = nameOf_ ? nameOf_(userId) : QString();
  return name.isEmpty() ? i18n_.tr(QStringLiteral("conv.title.user")) : name;
}

bool CommentsDialog::canDelete(const QString& commentId) const {
  const PostComment* c = find(commentId);
  return c && !myUserId_.isEmpty() && c->userId == myUserId_;
}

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
      self->reload();
      emit self->changed(self->seq_);
      return;
    }
    QString message;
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
    self->sendButton_->setEnabled(isValidCommentText(self->input_->text()));
  });
}

void CommentsDialog::remove(const QString& commentId) {
  if (!canDelete(commentId)) return;
  QPointer<CommentsDialog> self(this);
  const QString question = i18n_.tr(QStringLiteral("comment.delete_confirm"));
  bool yes = false;
  if (confirmHook_) {
    yes = confirmHook_(question);
  } else {
    yes = QMessageBox::question(this, i18n_.tr(QStringLiteral("comment.title")), question,
                                QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel) == QMessageBox::Yes;
  }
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
  QListWidgetItem* item = list_->itemAt(pos);
  if (!item) return;
  QPointer<CommentsDialog> self(this);
  QPointer<QMenu> menu(buildMenu(item->data(kIdRole).toString()));
  menu->exec(list_->viewport()->mapToGlobal(pos));
  if (!self) return;
  delete menu.data();
}

}  // namespace pellumo::desktop
