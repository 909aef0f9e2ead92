// The comment thread of one channel post, in a window of its own: pages, write, answer, delete.
// A thread of any length: the list makes the text of a row and asks for its names only while the
// row is in view, and measures each comment once, when it comes.
#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>

#include "desktop/channels/post_comments.h"

class QLabel;
class QMenu;
class QLineEdit;
class QListView;
class QModelIndex;
class QPushButton;

namespace pellumo::desktop {

class ApiClient;
class I18n;

class CommentsDialog : public QDialog {
  Q_OBJECT

 public:
  using NameResolver = std::function<QString(const QString& userId)>;
  // Asks whether to delete; null means the standard question box.
  using ConfirmHook = std::function<bool(const QString& text)>;

  CommentsDialog(ApiClient& api, QString channelId, quint64 seq, QString myUserId, NameResolver nameOf,
                 const I18n& i18n, QWidget* parent);

  void reload();
  void loadMore();
  void send();
  void remove(const QString& commentId);
  void render();
  void setReplyTo(const QString& commentId);
  [[nodiscard]] QString displayName(const QString& userId) const;
  [[nodiscard]] bool canDelete(const QString& commentId) const;

  void setConfirmHook(ConfirmHook hook) { confirmHook_ = std::move(hook); }
  // Builds the context menu of a comment (Reply, and Delete for one's own).
  [[nodiscard]] QMenu* buildMenu(const QString& commentId);

  [[nodiscard]] const QList<PostComment>& comments() const { return comments_; }
  [[nodiscard]] bool hasMore() const { return hasMore_; }
  [[nodiscard]] bool isSending() const { return sending_; }
  [[nodiscard]] bool isLoadingMore() const { return loadingMore_; }
  [[nodiscard]] const QString& replyToCommentId() const { return replyToCommentId_; }
  [[nodiscard]] QListView* list() const { return list_; }
  [[nodiscard]] QLabel* statusLabel() const { return statusLabel_; }
  [[nodiscard]] QPushButton* moreButton() const { return moreButton_; }
  [[nodiscard]] QLineEdit* input() const { return input_; }
  [[nodiscard]] QPushButton* sendButton() const { return sendButton_; }

 signals:
  void changed(qulonglong seq);

 private:
  void setStatusText(const QString& text);
  void showContextMenu(const QPoint& pos);
  [[nodiscard]] const PostComment* find(const QString& commentId) const;
  void replyToRow(const QModelIndex& index);

  class Rows;

  ApiClient& api_;
  QString channelId_;
  quint64 seq_;
  QString myUserId_;
  NameResolver nameOf_;
  const I18n& i18n_;
  QList<PostComment> comments_;
  bool hasMore_ = false;
  bool sending_ = false;
  quint64 generation_ = 0;
  // A "more" page is on its way: further clicks would append the same page twice.
  bool loadingMore_ = false;
  QString replyToCommentId_;
  Rows* rows_ = nullptr;
  QListView* list_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  QPushButton* moreButton_ = nullptr;
  QLineEdit* input_ = nullptr;
  QPushButton* sendButton_ = nullptr;
  ConfirmHook confirmHook_;
};

}  // namespace pellumo::desktop
