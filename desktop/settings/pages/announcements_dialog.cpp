#include "desktop/settings/pages/announcements_dialog.h"

#include <QDateTime>
#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTextCursor>
#include <QVBoxLayout>

#include "desktop/chat/text/text_links.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/theme_palette.h"

namespace pellumo::desktop {

namespace {

constexpr int kIdRole = Qt::UserRole + 1;

QString escapeText(const QString& text) { return text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")); }

}  // namespace

QString announcementTimeText(qint64 publishedMs) {
  return QDateTime::fromMSecsSinceEpoch(publishedMs).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString announcementHtml(const QString& content, const QString& colour) {
  QString html;
  html.reserve(content.size() + content.size() / 4);
  int position = 0;
  for (const TextLink& link : findLinks(content)) {
    html += escapeText(content.mid(position, link.start - position));
    // Pieces appended, never substituted, so a "%" in a link stays as written.
    html += QStringLiteral("<a href=\"") + link.url.toHtmlEscaped() + QStringLiteral("\" style=\"color:") + colour +
            QStringLiteral("\">") + escapeText(content.mid(link.start, link.length)) + QStringLiteral("</a>");
    position = link.start + link.length;
  }
  html += escapeText(content.mid(position));
  return html;
}

AnnouncementsDialog::AnnouncementsDialog(Announcements& service, const I18n& i18n, QWidget* parent)
    : QDialog(parent), service_(service), i18n_(i18n) {
  setObjectName(QStringLiteral("announcementsDialog"));
  setWindowTitle(i18n_.tr(QStringLiteral("announce.title")));
  resize(520, 600);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 16, 24, 24);
  stack_ = new QStackedWidget(this);
  layout->addWidget(stack_);

  auto* listPage = new QWidget(stack_);
  auto* listLayout = new QVBoxLayout(listPage);
  listLayout->setContentsMargins(0, 0, 0, 0);
  list_ = new QListWidget(listPage);
  list_->setObjectName(QStringLiteral("conversationList"));
  list_->setWordWrap(true);
  listLayout->addWidget(list_, 1);
  placeholder_ = new QLabel(listPage);
  placeholder_->setObjectName(QStringLiteral("placeholder"));
  placeholder_->setAlignment(Qt::AlignCenter);
  placeholder_->setWordWrap(true);
  placeholder_->setTextFormat(Qt::PlainText);
  listLayout->addWidget(placeholder_, 1);
  stack_->addWidget(listPage);

  auto* detailPage = new QWidget(stack_);
  auto* detailLayout = new QVBoxLayout(detailPage);
  detailLayout->setContentsMargins(0, 0, 0, 0);
  detailLayout->setSpacing(8);
  auto* back = new QPushButton(i18n_.tr(QStringLiteral("common.back")), detailPage);
  back->setObjectName(QStringLiteral("linkButton"));
  detailLayout->addWidget(back, 0, Qt::AlignLeft);
  titleLabel_ = new QLabel(detailPage);
  titleLabel_->setObjectName(QStringLiteral("contactName"));
  titleLabel_->setTextFormat(Qt::PlainText);
  titleLabel_->setWordWrap(true);
  detailLayout->addWidget(titleLabel_);
  timeLabel_ = new QLabel(detailPage);
  timeLabel_->setObjectName(QStringLiteral("contactSub"));
  detailLayout->addWidget(timeLabel_);
  status_ = new QLabel(detailPage);
  status_->setObjectName(QStringLiteral("groupInfoStatus"));
  status_->setProperty("error", true);
  status_->setWordWrap(true);
  status_->setTextFormat(Qt::PlainText);
  status_->hide();
  detailLayout->addWidget(status_);
  content_ = new QTextBrowser(detailPage);
  content_->setObjectName(QStringLiteral("announcementContent"));
  content_->setFrameShape(QFrame::NoFrame);
  content_->setOpenLinks(false);
  content_->setOpenExternalLinks(false);
  content_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
  detailLayout->addWidget(content_, 1);
  stack_->addWidget(detailPage);

  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { openDetail(list_->row(item)); });
  connect(back, &QPushButton::clicked, this, &AnnouncementsDialog::goBack);
  connect(content_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
    content_->setTextCursor(QTextCursor(content_->document()));
    emit linkActivated(url.toString());
  });
  connect(&service_, &Announcements::changed, this, [this] {
    rebuildList();
    service_.markAllSeen();
  });

  rebuildList();
  service_.markAllSeen();
  service_.load();
}

AnnouncementsDialog::~AnnouncementsDialog() = default;

void AnnouncementsDialog::goBack() {
  ++detailSerial_;
  stack_->setCurrentIndex(0);
}

void AnnouncementsDialog::rebuildList() {
  list_->clear();
  for (const Announcement& a : service_.items()) {
    const QString time = announcementTimeText(a.published_ms);
    auto* item = new QListWidgetItem(list_);
    item->setData(Qt::AccessibleTextRole, a.title + u'\n' + time);
    item->setData(kIdRole, a.id);
    item->setSizeHint(QSize(0, 64));
    auto* row = new QWidget(list_);
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* rowLayout = new QVBoxLayout(row);
    rowLayout->setContentsMargins(8, 0, 8, 0);
    rowLayout->setSpacing(4);
    rowLayout->addStretch();
    auto* title = new QLabel(a.title, row);
    title->setObjectName(QStringLiteral("convTitle"));
    title->setTextFormat(Qt::PlainText);
    rowLayout->addWidget(title);
    auto* timeLabel = new QLabel(time, row);
    timeLabel->setObjectName(QStringLiteral("convPreview"));
    timeLabel->setTextFormat(Qt::PlainText);
    rowLayout->addWidget(timeLabel);
    rowLayout->addStretch();
    list_->setItemWidget(item, row);
  }
  QString text;
  if (!service_.isLoaded()) {
    text = i18n_.tr(QStringLiteral("common.loading"));
  } else if (service_.items().isEmpty()) {
    const int code = service_.lastCode();
    text = code == 0    ? i18n_.tr(QStringLiteral("announce.empty"))
           : code == -1 ? i18n_.tr(QStringLiteral("common.network_error"))
                        : i18n_.errorText(code);
  }
  placeholder_->setText(text);
  placeholder_->setVisible(!text.isEmpty());
  list_->setVisible(text.isEmpty());
}

void AnnouncementsDialog::openDetail(int row) {
  if (row < 0 || row >= service_.items().size()) return;
  const Announcement copy = service_.items().at(row);
  const qint64 serial = ++detailSerial_;
  showDetail(copy);
  status_->hide();
  stack_->setCurrentIndex(1);
  QPointer<AnnouncementsDialog> self(this);
  service_.fetchDetail(copy.id, this, [self, serial](int code, const Announcement& a) {
    if (!self || serial != self->detailSerial_) return;
    if (code == 0) {
      self->showDetail(a);
    } else if (code == 1005) {
      self->showStatus(self->i18n_.tr(QStringLiteral("announce.withdrawn")));
      self->content_->clear();
      self->detailContent_.clear();
    } else {
      self->showStatus(code == -1 ? self->i18n_.tr(QStringLiteral("common.network_error")) : self->i18n_.errorText(code));
    }
  });
}

void AnnouncementsDialog::showStatus(const QString& text) {
  status_->setText(text);
  status_->show();
}

void AnnouncementsDialog::showDetail(const Announcement& a) {
  titleLabel_->setText(a.title);
  timeLabel_->setText(announcementTimeText(a.published_ms));
  detailContent_ = a.content;
  renderContent();
}

void AnnouncementsDialog::renderContent() {
  const bool dark = palette().color(QPalette::Window).lightness() < 128;
  const QString colour = themeColor(dark).brand.name(QColor::HexRgb);
  content_->setHtml(announcementHtml(detailContent_, colour));
  ++renderCount_;
}

void AnnouncementsDialog::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() != QEvent::PaletteChange && event->type() != QEvent::StyleChange) return;
  // Only the open detail follows a theme switch; the list has no colours of its own.
  if (content_ && !detailContent_.isEmpty()) renderContent();
}

int AnnouncementsDialog::currentPage() const { return stack_->currentIndex(); }

QString AnnouncementsDialog::placeholderText() const {
  return !placeholder_->isHidden() ? placeholder_->text() : QString();
}

QString AnnouncementsDialog::detailTitle() const { return titleLabel_->text(); }

QString AnnouncementsDialog::statusText() const { return !status_->isHidden() ? status_->text() : QString(); }

QStringList AnnouncementsDialog::contentLinks() const {
  QStringList out;
  for (const TextLink& link : findLinks(detailContent_)) out.append(link.url);
  return out;
}

QStringList AnnouncementsDialog::rowTexts() const {
  QStringList out;
  for (int i = 0; i < list_->count(); ++i) out.append(list_->item(i)->data(Qt::AccessibleTextRole).toString());
  return out;
}

QString AnnouncementsDialog::contentHtml() const { return content_->toHtml(); }

}  // namespace pellumo::desktop
