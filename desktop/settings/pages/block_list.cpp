/*
 * Lists the blocked users by name and fetches the names it lacks. reload() gets the ids and hands
 * them to the row model with a callback to displayName(), so names are worked out as rows are
 * painted. Missing nicknames are requested for the first rows at once and for others when the view
 * reports them shown; each answer goes into a cache and makes the model forget its names. Lifting
 * a block ends in another reload() rather than a local removal.
 */
#include "desktop/settings/pages/block_list.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

#include "desktop/contacts/friend_edits.h"
#include "desktop/host/account_id.h"
#include "desktop/host/api_client.h"
#include "desktop/host/rest_path.h"
#include "desktop/settings/pages/list_section.h"
#include "desktop/ui/action_row_list.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/lazy_name_list_model.h"

namespace pellumo::desktop {

// The blocked ids as rows, each named when the view paints it, with its button.
class BlockList::Rows : public LazyNameListModel {
 public:
  Rows(const I18n& i18n, QObject* parent) : LazyNameListModel(parent), i18n_(i18n) {}

  QVariant data(const QModelIndex& index, int role) const override {
    if (role == ActionRowList::kActionRole || role == Qt::AccessibleDescriptionRole) {
      // A row with no id behind it gets no button text.
      return indexOfRow(index.row()) >= 0 ? i18n_.tr(QStringLiteral("privacy.unblock")) : QVariant();
    }
    return LazyNameListModel::data(index, role);
  }

 private:
  const I18n& i18n_;
};

BlockList::BlockList(ApiClient& api, const I18n& i18n, QWidget* parent) : QWidget(parent), api_(api), i18n_(i18n) {
  const ListSectionParts parts = buildListSection(this, i18n_.tr(QStringLiteral("privacy.block_list")), 0);
  statusLabel_ = parts.status;
  rows_ = new Rows(i18n_, this);
  list_ = new ActionRowList(parts.rows->parentWidget());
  list_->setObjectName(QStringLiteral("blockList"));
  list_->setFrameShape(QFrame::NoFrame);
  list_->setAutoFillBackground(false);
  list_->viewport()->setAutoFillBackground(false);
  list_->setActionTexts({i18n_.tr(QStringLiteral("privacy.unblock"))});
  list_->setRowMargins(QMargins(0, 2, 0, 2));
  list_->setHugsRows(true);
  list_->setAccessibleName(i18n_.tr(QStringLiteral("privacy.block_list")));
  list_->setModel(rows_);
  // Stays hidden until showList() has at least one id to show.
  list_->hide();
  parts.rows->addWidget(list_);
  connect(list_, &ActionRowList::actionTriggered, this,
          [this](const QModelIndex& index) { unblock(index.data(LazyNameListModel::kIdRole).toString()); });
  connect(list_, &ActionRowList::rowsShown, this, &BlockList::lookUpShown);
}

BlockList::~BlockList() = default;

// The resolver wins over a fetched nickname, and the translated "unnamed" text is the last resort.
// needsLookUp() checks the same two sources, so keep them in step.
QString BlockList::displayName(const QString& userId) const {
  if (nameResolver) {
    const QString name = nameResolver(userId);
    if (!name.isEmpty()) return name;
  }
  const QString nickname = nicknames_.value(userId);
  if (!nickname.isEmpty()) return nickname;
  return i18n_.tr(QStringLiteral("contacts.unnamed"));
}

void BlockList::setStatus(const QString& text) {
  statusLabel_->setText(text);
  statusLabel_->setVisible(!text.isEmpty());
}

void BlockList::showFailure(int code) {
  setStatus(code == -1 ? i18n_.tr(QStringLiteral("common.network_error")) : i18n_.errorText(code));
}

QString BlockList::statusText() const { return statusLabel_->isHidden() ? QString() : statusLabel_->text(); }

QStringList BlockList::rowTexts() const {
  QStringList out;
  for (const QString& id : blockedIds_) out.append(displayName(id));
  return out;
}

void BlockList::showList() {
  // Names are asked of the resolver and the cache only as rows are painted.
  rows_->setNames(LazyNames(blockedIds_, [this](const QString& id) { return displayName(id); }));
  list_->setVisible(!blockedIds_.isEmpty());
  setStatus(blockedIds_.isEmpty() ? i18n_.tr(QStringLiteral("privacy.block_empty")) : QString());
}

void BlockList::reload() {
  QPointer<BlockList> self(this);
  loadBlockedUsers(api_, this, [self](int code, const QList<QString>& ids) {
    if (!self) return;
    // On failure the earlier rows stay in place, with the error below them.
    if (code != 0) {
      self->showFailure(code);
      return;
    }
    // Only ids of the account form may name a user (and a request path).
    QList<QString> kept;
    for (const QString& id : ids) {
      if (isAccountId(id.toStdString())) kept.append(id);
    }
    self->blockedIds_ = kept;
    self->showList();
    // mid() stops at the end of a shorter list, so 12 ids give 12 look-ups at most.
    for (const QString& id : self->blockedIds_.mid(0, kLookupsAtOnce)) {
      if (self->needsLookUp(id)) self->lookUp(id);
    }
  });
}

void BlockList::lookUpShown(int first, int last) {
  // `last` is inclusive, and so is the cap: rows 40 to 200 are cut to 40 to 99, or to 74 when
  // there are 75 rows. An empty list gives -1 and the loop does not run.
  const int end = std::min({last, first + kLookupsPerPaint - 1, int(rows_->rowCount()) - 1});
  for (int row = std::max(first, 0); row <= end; ++row) {
    const qsizetype at = rows_->indexOfRow(row);
    if (at < 0) continue;
    const QString& id = blockedIds_.at(at);
    if (needsLookUp(id)) lookUp(id);
  }
}

bool BlockList::needsLookUp(const QString& userId) const {
  if (nameResolver && !nameResolver(userId).isEmpty()) return false;
  return !nicknames_.contains(userId);
}

void BlockList::lookUp(const QString& userId) {
  // Rows are reported again with later paints, so without this check one user would be requested
  // repeatedly before the first answer arrives.
  if (lookupsInFlight_.contains(userId)) return;
  lookupsInFlight_.insert(userId);
  ++lookupsSent_;
  QPointer<BlockList> self(this);
  api_.request("GET", QStringLiteral("/v1/users/") + restPathSegment(userId), QByteArray(),
               [self, userId](const ApiResult& result) {
                 if (!self) return;
                 // Removed before the result is checked, so a failed look-up can be tried again
                 // when the row is next shown.
                 self->lookupsInFlight_.remove(userId);
                 if (!result.ok()) return;
                 const QString nickname =
                     QJsonDocument::fromJson(result.data).object().value(QLatin1String("nickname")).toString();
                 // An empty nickname is not cached, which leaves the user open to a later look-up.
                 if (nickname.isEmpty()) return;
                 self->nicknames_.insert(userId, nickname);
                 // The rows in view are named again when painted; nothing else is made.
                 self->rows_->forgetNames();
               });
}

// The row stays until the service confirms; success fetches the whole list again, failure only
// shows the error.
void BlockList::unblock(const QString& userId) {
  QPointer<BlockList> self(this);
  unblockUser(api_, userId, this, [self](int code) {
    if (!self) return;
    if (code == 0)
      self->reload();
    else
      self->showFailure(code);
  });
}

}  // namespace pellumo::desktop
