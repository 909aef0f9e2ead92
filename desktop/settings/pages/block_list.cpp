#include "desktop/settings/pages/block_list.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/contacts/friend_edits.h"
#include "desktop/host/account_id.h"
#include "desktop/host/api_client.h"
#include "desktop/host/rest_path.h"
#include "desktop/settings/pages/list_section.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

BlockList::BlockList(ApiClient& api, const I18n& i18n, QWidget* parent) : QWidget(parent), api_(api), i18n_(i18n) {
  const ListSectionParts parts = buildListSection(this, i18n_.tr(QStringLiteral("privacy.block_list")), 0);
  rowsLayout_ = parts.rows;
  statusLabel_ = parts.status;
}

BlockList::~BlockList() = default;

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

void BlockList::rebuildRows() {
  nameLabels_.clear();
  while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const QString& id : std::as_const(blockedIds_)) {
    auto* row = new QWidget(rowsLayout_->parentWidget());
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* name = new QLabel(displayName(id), row);
    name->setTextFormat(Qt::PlainText);
    layout->addWidget(name, 1);
    auto* button = new QPushButton(i18n_.tr(QStringLiteral("privacy.unblock")), row);
    connect(button, &QPushButton::clicked, this, [this, id] { unblock(id); });
    layout->addWidget(button);
    rowsLayout_->addWidget(row);
    nameLabels_[id].append(name);
    ++rowsBuilt_;
  }
  setStatus(blockedIds_.isEmpty() ? i18n_.tr(QStringLiteral("privacy.block_empty")) : QString());
}

void BlockList::reload() {
  QPointer<BlockList> self(this);
  loadBlockedUsers(api_, this, [self](int code, const QList<QString>& ids) {
    if (!self) return;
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
    self->rebuildRows();
    for (const QString& id : std::as_const(self->blockedIds_)) {
      if (self->nameResolver && !self->nameResolver(id).isEmpty()) continue;
      if (self->nicknames_.contains(id)) continue;
      self->lookUp(id);
    }
  });
}

void BlockList::lookUp(const QString& userId) {
  if (lookupsInFlight_.contains(userId)) return;
  lookupsInFlight_.insert(userId);
  QPointer<BlockList> self(this);
  api_.request("GET", QStringLiteral("/v1/users/") + restPathSegment(userId), QByteArray(),
               [self, userId](const ApiResult& result) {
                 if (!self) return;
                 self->lookupsInFlight_.remove(userId);
                 if (!result.ok()) return;
                 const QString nickname =
                     QJsonDocument::fromJson(result.data).object().value(QLatin1String("nickname")).toString();
                 if (nickname.isEmpty()) return;
                 self->nicknames_.insert(userId, nickname);
                 const QString shown = self->displayName(userId);
                 for (QLabel* label : self->nameLabels_.value(userId)) label->setText(shown);
               });
}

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
