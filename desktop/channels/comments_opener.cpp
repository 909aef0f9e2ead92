/*
 * Connects a post's comment dialog to its surroundings: it supplies names from the title cache,
 * redraws the dialog when that cache changes, and passes the dialog's change signal on to the
 * caller. A name missing at the first draw is requested by the resolver and picked up by a later
 * redraw. A separate parser turns a reply push into the channel and post number that identify a
 * thread.
 */
#include "desktop/channels/comments_opener.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include "desktop/channels/channel.h"
#include "desktop/directory/title_cache.h"
#include "desktop/host/account_id.h"

namespace pellumo::desktop {

CommentsDialog::NameResolver commentNameResolver(TitleCache* titles) {
  QPointer<TitleCache> cache(titles);
  return [cache](const QString& userId) -> QString {
    if (!cache) return {};
    const QString name = cache->memberNameNoRemark(QString(), userId);
    // Only well-formed user ids go into a profile request.
    if (name.isEmpty() && isAccountId(userId.toStdString())) cache->ensureMemberNames(QString(), {userId});
    return name;
  };
}

CommentsDialog* openCommentsDialog(ApiClient& api, const QString& channelId, quint64 seq, const QString& myUserId,
                                   TitleCache* titles, const I18n& i18n, QWidget* panel,
                                   std::function<void(quint64 seq)> countChanged) {
  if (channelId.isEmpty() || seq == 0) return nullptr;
  auto* dialog = new CommentsDialog(api, channelId, seq, myUserId, commentNameResolver(titles), i18n, panel);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<QWidget> weakPanel(panel);
  // With the dialog as context object the connection ends with it; the panel is tested at each
  // signal.
  QObject::connect(dialog, &CommentsDialog::changed, dialog, [weakPanel, countChanged](qulonglong changedSeq) {
    if (weakPanel && countChanged) countChanged(changedSeq);
  });
  if (titles) QObject::connect(titles, &TitleCache::changed, dialog, &CommentsDialog::render);
  dialog->show();
  return dialog;
}

std::optional<CommentReplyTarget> parseCommentReplyPush(const QByteArray& payload) {
  const QJsonDocument doc = QJsonDocument::fromJson(payload);
  if (!doc.isObject()) return std::nullopt;
  const QJsonObject o = doc.object();
  CommentReplyTarget target;
  target.channelId = channelJsonId(o.value(QLatin1String("channel_id")));
  const QJsonValue seq = o.value(QLatin1String("seq"));
  qint64 value = 0;
  if (seq.isString()) {
    bool ok = false;
    value = seq.toString().toLongLong(&ok, 10);
    if (!ok) value = 0;
  } else {
    value = seq.toInteger(0);
  }
  // Tested while still signed, because -1 cast to quint64 would become a huge post number. Text
  // that does not parse, such as "x", arrives here as 0.
  if (value <= 0 || target.channelId.isEmpty()) return std::nullopt;
  target.seq = quint64(value);
  return target;
}

}  // namespace pellumo::desktop
