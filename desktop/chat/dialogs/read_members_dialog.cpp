#include "desktop/chat/dialogs/read_members_dialog.h"

#include <QBoxLayout>
#include <QDateTime>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>

#include "desktop/host/server_time.h"
#include "desktop/host/text_bounds.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

namespace {

enum Page { kStatusPage = 0, kTabsPage = 1 };

QListWidget* plainList(QWidget* parent) {
  auto* list = new QListWidget(parent);
  list->setSelectionMode(QAbstractItemView::NoSelection);
  // One line a row: a tab of 100,000 members is laid out without measuring every row.
  list->setUniformItemSizes(true);
  return list;
}

QStringList itemTexts(const QListWidget* list) {
  QStringList texts;
  for (int i = 0; i < list->count(); ++i) texts.append(list->item(i)->text());
  return texts;
}

}  // namespace

ReadMembersDialog::ReadMembersDialog(const I18n& i18n, QWidget* parent)
    : QDialog(parent), i18n_(i18n), now_([] { return serverNowMs(); }) {
  setObjectName(QStringLiteral("readMembersDialog"));
  setWindowTitle(i18n_.tr(QStringLiteral("chat.read_members")));
  setAttribute(Qt::WA_DeleteOnClose);
  resize(320, 420);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  stack_ = new QStackedWidget(this);
  layout->addWidget(stack_);

  auto* statusPage = new QWidget(stack_);
  auto* statusBox = new QVBoxLayout(statusPage);
  status_ = new QLabel(statusPage);
  status_->setObjectName(QStringLiteral("readMembersStatus"));
  status_->setAlignment(Qt::AlignCenter);
  status_->setWordWrap(true);
  status_->setTextFormat(Qt::PlainText);
  retry_ = new QPushButton(i18n_.tr(QStringLiteral("common.retry")), statusPage);
  retry_->setObjectName(QStringLiteral("readMembersRetry"));
  connect(retry_, &QPushButton::clicked, this, &ReadMembersDialog::retryRequested);
  statusBox->addStretch();
  statusBox->addWidget(status_);
  statusBox->addWidget(retry_, 0, Qt::AlignHCenter);
  statusBox->addStretch();
  stack_->addWidget(statusPage);

  tabs_ = new QTabWidget(stack_);
  readList_ = plainList(tabs_);
  unreadList_ = plainList(tabs_);
  tabs_->addTab(readList_, QString());
  tabs_->addTab(unreadList_, QString());
  stack_->addWidget(tabs_);
  showLoading();
}

void ReadMembersDialog::showLoading() { showStatus(i18n_.tr(QStringLiteral("common.loading")), false); }

void ReadMembersDialog::showStatus(const QString& text, bool retry) {
  status_->setText(text);
  retry_->setVisible(retry);
  stack_->setCurrentIndex(kStatusPage);
}

void ReadMembersDialog::setMembers(const QList<ReadMemberRow>& read, const QStringList& unread, int readCount,
                                   int unreadCount, bool countsOnly) {
  const QString readTitle = i18n_.tr(QStringLiteral("chat.read_tab"), {{QStringLiteral("count"), QString::number(readCount)}});
  const QString unreadTitle =
      i18n_.tr(QStringLiteral("chat.unread_tab"), {{QStringLiteral("count"), QString::number(unreadCount)}});
  if (countsOnly) {
    showStatus(readTitle + QLatin1Char('\n') + unreadTitle + QStringLiteral("\n\n") +
                   i18n_.tr(QStringLiteral("chat.read_members_counts_only")),
               false);
    return;
  }
  // Each tab filled in one insertion; a name from outside shows one bounded line.
  QStringList readRows;
  readRows.reserve(read.size());
  for (const ReadMemberRow& row : read) {
    const QString time = formatReadTime(row.readAtMs);
    const QString name = clippedText(row.name, kLineTextLimit);
    readRows.append(time.isEmpty() ? name : name + QStringLiteral("    ") + time);
  }
  QStringList unreadRows;
  unreadRows.reserve(unread.size());
  for (const QString& name : unread) unreadRows.append(clippedText(name, kLineTextLimit));
  readList_->clear();
  readList_->addItems(readRows);
  unreadList_->clear();
  unreadList_->addItems(unreadRows);
  tabs_->setTabText(0, readTitle);
  tabs_->setTabText(1, unreadTitle);
  stack_->setCurrentIndex(kTabsPage);
}

QString ReadMembersDialog::formatReadTime(qint64 readAtMs) const {
  if (readAtMs <= 0) return QString();
  const QDateTime read = QDateTime::fromMSecsSinceEpoch(readAtMs);
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(now_());
  if (read.date() == now.date()) return read.toString(QStringLiteral("HH:mm:ss"));
  if (read.date().year() == now.date().year()) return read.toString(QStringLiteral("MM-dd HH:mm:ss"));
  return read.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString ReadMembersDialog::statusText() const {
  return stack_->currentIndex() == kStatusPage ? status_->text() : QString();
}

bool ReadMembersDialog::isRetryShown() const {
  return stack_->currentIndex() == kStatusPage && !retry_->isHidden();
}

QStringList ReadMembersDialog::tabTitles() const { return {tabs_->tabText(0), tabs_->tabText(1)}; }

QStringList ReadMembersDialog::readTexts() const { return itemTexts(readList_); }

QStringList ReadMembersDialog::unreadTexts() const { return itemTexts(unreadList_); }

}  // namespace pellumo::desktop
