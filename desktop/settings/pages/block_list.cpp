#include "desktop/settings/pages/block_list.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "desktop/contacts/friend_edits.h"
#include "desktop/host/account_id.h"
#include "desktop/host/api_client.h"
#include "desktop/host/rest_path.h"
#include "desktop/settings/pages/list_section.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

namespace {

constexpr int kRowWaitMs = 10;

// A row's name that asks for its look-up when it is first painted, so that a long list fetches
// the names a user scrolls to, not every name at once.
class BlockedNameLabel : public QLabel {
 public:
  using QLabel::QLabel;
  std::function<void()> onFirstPaint;

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (onFirstPaint) QTimer::singleShot(0, this, std::exchange(onFirstPaint, {}));
    QLabel::paintEvent(event);
  }
};

}  // namespace

BlockList::BlockList(ApiClient& api, const I18n& i18n, QWidget* parent) : QWidget(parent), api_(api), i18n_(i18n) {
  const ListSectionParts parts = buildListSection(this, i18n_.tr(QStringLiteral("privacy.block_list")), 0);
  rowsLayout_ = parts.rows;
  statusLabel_ = parts.status;
  rowTimer_.setSingleShot(true);
  rowTimer_.setInterval(0);
  connect(&rowTimer_, &QTimer::timeout, this, &BlockList::nextBatch);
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
  rowTimer_.stop();
  nameLabels_.clear();
  nextRow_ = 0;
  while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  listArrived_.start();
  addBatch(kRowsAtOnce);
  setStatus(blockedIds_.isEmpty() ? i18n_.tr(QStringLiteral("privacy.block_empty")) : QString());
}

void BlockList::nextBatch() {
  // The names a user sees come first: their replies are not kept waiting behind rows below.
  if (!lookupsInFlight_.isEmpty() && listArrived_.elapsed() < kNamesFirstMs) {
    rowTimer_.start(kRowWaitMs);
    return;
  }
  rowTimer_.setInterval(0);
  addBatch(kRowsPerStep);
}

void BlockList::addBatch(int rows) {
  if (nextRow_ >= blockedIds_.size()) return;
  // Rows go into the column a batch at a time, made while the batch is hidden: the batch then
  // shows and lays them out in one pass, instead of one show and one relayout per row.
  auto* batch = new QWidget(rowsLayout_->parentWidget());
  batch->hide();
  auto* layout = new QVBoxLayout(batch);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(rowsLayout_->spacing());
  const int end = std::min(int(blockedIds_.size()), nextRow_ + rows);
  while (nextRow_ < end) layout->addWidget(addRow(batch));
  rowsLayout_->addWidget(batch);
  batch->show();
  if (nextRow_ < blockedIds_.size()) rowTimer_.start(0);
}

QWidget* BlockList::addRow(QWidget* batch) {
  const int index = nextRow_++;
  const QString id = blockedIds_.at(index);
  auto* row = new QWidget(batch);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* name = new BlockedNameLabel(displayName(id), row);
  name->setTextFormat(Qt::PlainText);
  // Rows past the first screen are named when they show.
  if (index >= kLookupsAtOnce && needsLookUp(id)) name->onFirstPaint = [this, id] { lookUp(id); };
  layout->addWidget(name, 1);
  auto* button = new QPushButton(i18n_.tr(QStringLiteral("privacy.unblock")), row);
  connect(button, &QPushButton::clicked, this, [this, id] { unblock(id); });
  layout->addWidget(button);
  nameLabels_[id].append(name);
  ++rowsBuilt_;
  return row;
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
    for (const QString& id : self->blockedIds_.mid(0, kLookupsAtOnce)) {
      if (self->needsLookUp(id)) self->lookUp(id);
    }
  });
}

bool BlockList::needsLookUp(const QString& userId) const {
  if (nameResolver && !nameResolver(userId).isEmpty()) return false;
  return !nicknames_.contains(userId);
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
