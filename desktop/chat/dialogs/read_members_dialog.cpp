/*
 * Builds a dialog with two stacked pages: a centred status text with an optional retry button, and
 * two tabs of names. It opens on the loading text; setMembers() either fills both tabs and
 * switches to them or, for counts only, uses the status page. Each tab is a list view over a lazy
 * model that reads ids from the shared answer and names them on demand. Pressing retry only emits
 * retryRequested(), leaving the new query to the listener.
 */
#include "desktop/chat/dialogs/read_members_dialog.h"

#include <QBoxLayout>
#include <QDateTime>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>

#include "desktop/host/server_time.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/lazy_name_list_model.h"

namespace pellumo::desktop {

namespace {

// Indexes into stack_: the constructor must add the pages in this order.
enum Page { kStatusPage = 0, kTabsPage = 1 };

QListView* plainList(LazyNameListModel* model, QWidget* parent) {
  auto* list = new QListView(parent);
  list->setSelectionMode(QAbstractItemView::NoSelection);
  // One line a row: a tab of 100,000 members is laid out without measuring every row.
  list->setUniformItemSizes(true);
  list->setModel(model);
  return list;
}

}  // namespace

ReadMembersDialog::ReadMembersDialog(const I18n& i18n, QWidget* parent)
    : QDialog(parent), i18n_(i18n), now_([] { return serverNowMs(); }) {
  setObjectName(QStringLiteral("readMembersDialog"));
  setWindowTitle(i18n_.tr(QStringLiteral("chat.read_members")));
  // Closing deletes the dialog, so a pointer kept elsewhere must notice that, as QPointer does.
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
  readModel_ = new LazyNameListModel(this);
  unreadModel_ = new LazyNameListModel(this);
  readList_ = plainList(readModel_, tabs_);
  unreadList_ = plainList(unreadModel_, tabs_);
  // Titles stay empty until setMembers() sets them by index: 0 is read, 1 is unread.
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

// A null answer changes nothing. The counts come from the answer's own fields, not from the list
// lengths, so the counts-only form needs no ids; it leaves the models as they were. The namer is
// taken at this call: one set later serves from the next answer on.
void ReadMembersDialog::setMembers(std::shared_ptr<const ReadMembersResult> members, bool countsOnly) {
  if (!members) return;
  const QString readTitle =
      i18n_.tr(QStringLiteral("chat.read_tab"), {{QStringLiteral("count"), QString::number(members->readCount)}});
  const QString unreadTitle =
      i18n_.tr(QStringLiteral("chat.unread_tab"), {{QStringLiteral("count"), QString::number(members->unreadCount)}});
  if (countsOnly) {
    showStatus(readTitle + QLatin1Char('\n') + unreadTitle + QStringLiteral("\n\n") +
                   i18n_.tr(QStringLiteral("chat.read_members_counts_only")),
               false);
    return;
  }
  // The models share the answer; a row's id is made into text when the row is read.
  const LazyNames::Namer namer = namer_ ? namer_ : [](const QString& id) { return id; };
  const qsizetype readSize = qsizetype(members->read.size());
  const qsizetype unreadSize = qsizetype(members->unread.size());
  // Each lambda over the answer holds the shared pointer, which keeps it alive while the model may
  // still read it. The last one turns a name into the row's text, adding the read time when there
  // is one.
  readModel_->setNames(
      LazyNames(readSize, [members](qsizetype i) { return QString::fromStdString(members->read[size_t(i)].userId); },
                namer),
      [this, members](qsizetype i, const QString& name) {
        const QString time = formatReadTime(members->read[size_t(i)].readAtMs);
        return time.isEmpty() ? name : name + QStringLiteral("    ") + time;
      });
  unreadModel_->setNames(
      LazyNames(unreadSize, [members](qsizetype i) { return QString::fromStdString(members->unread[size_t(i)]); },
                namer));
  tabs_->setTabText(0, readTitle);
  tabs_->setTabText(1, unreadTitle);
  stack_->setCurrentIndex(kTabsPage);
}

// Compares calendar days in local time, not elapsed hours. With now at 2024-01-01 00:10, a read at
// 00:05 that day shows as 00:05:00, while one at 23:55 the evening before gets the full date with
// its year.
QString ReadMembersDialog::formatReadTime(qint64 readAtMs) const {
  if (readAtMs <= 0) return QString();
  const QDateTime read = QDateTime::fromMSecsSinceEpoch(readAtMs);
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(now_());
  if (read.date() == now.date()) return read.toString(QStringLiteral("HH:mm:ss"));
  if (read.date().year() == now.date().year()) return read.toString(QStringLiteral("MM-dd HH:mm:ss"));
  return read.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Empty while the tabs show, though the label keeps its old text.
QString ReadMembersDialog::statusText() const {
  return stack_->currentIndex() == kStatusPage ? status_->text() : QString();
}

bool ReadMembersDialog::isRetryShown() const {
  // isHidden() tells what setVisible() asked for; isVisible() would be false until the dialog
  // itself is shown.
  return stack_->currentIndex() == kStatusPage && !retry_->isHidden();
}

QStringList ReadMembersDialog::tabTitles() const { return {tabs_->tabText(0), tabs_->tabText(1)}; }

QStringList ReadMembersDialog::readTexts() const { return readModel_->rowTexts(); }

QStringList ReadMembersDialog::unreadTexts() const { return unreadModel_->rowTexts(); }

int ReadMembersDialog::readRowCount() const { return readModel_->rowCount(); }

int ReadMembersDialog::unreadRowCount() const { return unreadModel_->rowCount(); }

qsizetype ReadMembersDialog::namesAsked() const {
  return readModel_->names().namesAsked() + unreadModel_->names().namesAsked();
}

qsizetype ReadMembersDialog::idsMade() const { return readModel_->names().idsMade() + unreadModel_->names().idsMade(); }

// Both tabs are filled with the same namer, so a changed name can concern either.
void ReadMembersDialog::forgetNames() {
  readModel_->forgetNames();
  unreadModel_->forgetNames();
}

}  // namespace pellumo::desktop
