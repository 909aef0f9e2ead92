/*
 * Shows announcements on a two-page stack: page 0 holds the list or a placeholder in its stead,
 * page 1 one announcement. The list model reads straight from the service, so each change signal
 * must be followed by a model reset, which rebuildList() does. A click shows the text the list
 * already holds, then asks for the full version; a serial number ties each reply to the opening
 * that asked for it. Content is kept as plain text and turned into HTML anew for each rendering,
 * and clicked links leave as a signal.
 */
#include "desktop/settings/pages/announcements_dialog.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTextBrowser>
#include <QTextCursor>
#include <QVBoxLayout>

#include "desktop/chat/text/text_links.h"
#include "desktop/host/text_bounds.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/item_row_painting.h"
#include "desktop/ui/theme_palette.h"

namespace pellumo::desktop {

namespace {

constexpr int kIdRole = Qt::UserRole + 1;
constexpr int kTimeRole = Qt::UserRole + 2;
constexpr int kRowHeight = 64;
// The list's item padding and the row's own margin, as the other lists of rows have them.
constexpr int kRowInset = 20;
constexpr int kTimePixelSize = 12;

// Escaping comes first: done after the replacement, it would turn the inserted <br> into visible
// text.
QString escapeText(const QString& text) { return text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")); }

// Paints a row: the title over its time, one line each.
class RowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The width stays 0 because a vertical list view stretches its rows to the viewport.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {0, kRowHeight}; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // Drawn before the width check below, so a row too narrow for text still gets its background.
    paintItemBackground(painter, option);

    const ThemePalette colours = themeColor(isDarkItem(option));
    const QRect text = option.rect.adjusted(kRowInset, 0, -kRowInset, 0);
    if (text.width() <= 0) return;
    // In a right-to-left layout this becomes right alignment. The result is marked absolute, so
    // drawText() does not mirror it a second time.
    const Qt::Alignment leading = QStyle::visualAlignment(option.direction, Qt::AlignLeft) | Qt::AlignVCenter;
    const QFontMetrics titleMetrics(option.font);
    QFont timeFont = option.font;
    timeFont.setPixelSize(kTimePixelSize);
    const QFontMetrics timeMetrics(timeFont);
    // Both lines and the 4-pixel gap are centred as one block: with heights of 16 and 14 it is 34
    // tall, and in a 64-pixel row it starts 15 below the top.
    const int lines = titleMetrics.height() + 4 + timeMetrics.height();
    const int top = text.top() + (text.height() - lines) / 2;
    painter->save();
    painter->setLayoutDirection(option.direction);
    painter->setFont(option.font);
    painter->setPen(colours.textPrimary);
    painter->drawText(QRect(text.left(), top, text.width(), titleMetrics.height()), leading,
                      elidedPreview(titleMetrics, index.data(Qt::DisplayRole).toString(), text.width()));
    painter->setFont(timeFont);
    painter->setPen(colours.textSecondary);
    painter->drawText(QRect(text.left(), top + titleMetrics.height() + 4, text.width(), timeMetrics.height()), leading,
                      index.data(kTimeRole).toString());
    painter->restore();
  }
};

}  // namespace

// The service's announcements as rows; the view asks only for those in view.
class AnnouncementsDialog::RowModel : public QAbstractListModel {
 public:
  RowModel(const Announcements& service, QObject* parent) : QAbstractListModel(parent), service_(service) {}

  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : int(service_.items().size());
  }

  QVariant data(const QModelIndex& index, int role) const override {
    // The service's list may have shrunk since the view last counted rows, so an index can point
    // past its end until reload() runs.
    if (!index.isValid() || index.row() >= service_.items().size()) return {};
    const Announcement& a = service_.items().at(index.row());
    switch (role) {
      case Qt::DisplayRole:
        return a.title;
      case kTimeRole:
        return announcementTimeText(a.published_ms);
      case kIdRole:
        return a.id;
      case Qt::AccessibleTextRole:
        // Both painted lines in one string, as a delegate's drawing gives assistive tools no text;
        // rowTexts() reads this role too.
        return a.title + u'\n' + announcementTimeText(a.published_ms);
      default:
        return {};
    }
  }

  // No rows are stored here, so an empty reset is enough: it makes the view drop its old indexes
  // and read the service again.
  void reload() {
    beginResetModel();
    endResetModel();
  }

 private:
  const Announcements& service_;
};

QString announcementTimeText(qint64 publishedMs) {
  return QDateTime::fromMSecsSinceEpoch(publishedMs).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Walks the links in order, copying the text before each one and then the link as an anchor. A
// link at 4 with length 10 yields the text 0 to 3, the anchor for 4 to 13, and goes on from 14.
// The links must be in ascending order without overlap. `colour` goes into the style attribute
// unescaped, so pass a plain CSS colour.
QString announcementHtml(const QString& content, const QString& colour) {
  QString html;
  html.reserve(content.size() + content.size() / 4);
  int position = 0;
  for (const TextLink& link : findLinks(content)) {
    // Escaped piece by piece, since the link offsets count characters of the unescaped content.
    html += escapeText(content.mid(position, link.start - position));
    // Pieces appended, never substituted, so a "%" in a link stays as written.
    html += QStringLiteral("<a href=\"") + link.url.toHtmlEscaped() + QStringLiteral("\" style=\"color:") + colour +
            QStringLiteral("\">") + escapeText(content.mid(link.start, link.length)) + QStringLiteral("</a>");
    position = link.start + link.length;
  }
  // The tail after the last link, or the whole content when there is none.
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
  rows_ = new RowModel(service_, this);
  list_ = new QListView(listPage);
  list_->setObjectName(QStringLiteral("conversationList"));
  // Holds because the delegate gives one height for every row; rows of varying height would need
  // this removed.
  list_->setUniformItemSizes(true);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setMouseTracking(true);
  // A view does not take ownership of its delegate or model, so each has a parent that deletes it.
  list_->setItemDelegate(new RowDelegate(list_));
  list_->setModel(rows_);
  listLayout->addWidget(list_, 1);
  placeholder_ = new QLabel(listPage);
  placeholder_->setObjectName(QStringLiteral("placeholder"));
  placeholder_->setAlignment(Qt::AlignCenter);
  placeholder_->setWordWrap(true);
  placeholder_->setTextFormat(Qt::PlainText);
  listLayout->addWidget(placeholder_, 1);
  // Added first, this is index 0, and the detail page is index 1; goBack() and openDetail() rely
  // on that order.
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
  // Without this, QLabel would guess the format and could render a title containing tags as rich
  // text.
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
  // The browser must not navigate by itself, which would replace the announcement; anchorClicked
  // is still emitted.
  content_->setOpenLinks(false);
  content_->setOpenExternalLinks(false);
  content_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
  detailLayout->addWidget(content_, 1);
  stack_->addWidget(detailPage);

  connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) { openDetail(index.row()); });
  connect(back, &QPushButton::clicked, this, &AnnouncementsDialog::goBack);
  connect(content_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
    // A fresh cursor sits at the start with nothing selected, so the click leaves no selection
    // behind.
    content_->setTextCursor(QTextCursor(content_->document()));
    emit linkActivated(url.toString());
  });
  connect(&service_, &Announcements::changed, this, [this] {
    rebuildList();
    service_.markAllSeen();
  });

  // Shows what the service already holds, or the loading text, before load() is called; the signal
  // is connected by then, so no change it causes is missed.
  rebuildList();
  service_.markAllSeen();
  service_.load();
}

AnnouncementsDialog::~AnnouncementsDialog() = default;

void AnnouncementsDialog::goBack() {
  // Makes any reply still under way stale, so it cannot alter the page the user has left.
  ++detailSerial_;
  stack_->setCurrentIndex(0);
}

// Shows either the list or the placeholder. Until the service is loaded the placeholder says so;
// once loaded, an error text appears only if there are no items, so existing rows are never hidden
// by a failed refresh.
void AnnouncementsDialog::rebuildList() {
  rows_->reload();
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
  // A copy, so the id and text do not depend on the service's list staying unchanged during the
  // calls below.
  const Announcement copy = service_.items().at(row);
  // Opening one row (1), going back (2) and opening another (3) leaves the first reply holding 1,
  // which no longer matches and is dropped.
  const qint64 serial = ++detailSerial_;
  showDetail(copy);
  // Clears away an error left from the announcement opened before.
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
      // Emptied along with the browser, or the next theme change would render the withdrawn text
      // again.
      self->detailContent_.clear();
    } else {
      // The text from the list stays readable under the error.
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
  // The plain text is kept because the HTML has the link colour written into it and must be
  // rebuilt when the theme changes.
  detailContent_ = a.content;
  renderContent();
}

void AnnouncementsDialog::renderContent() {
  // Lightness runs from 0 to 255, so a window colour of #202020 gives 32 and counts as dark.
  const bool dark = palette().color(QPalette::Window).lightness() < 128;
  const QString colour = themeColor(dark).brand.name(QColor::HexRgb);
  content_->setHtml(announcementHtml(detailContent_, colour));
  ++renderCount_;
}

// Change events can arrive while the constructor is still running, before content_ exists, hence
// the null check.
void AnnouncementsDialog::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() != QEvent::PaletteChange && event->type() != QEvent::StyleChange) return;
  // Only the open detail follows a theme switch; the list has no colours of its own.
  if (content_ && !detailContent_.isEmpty()) renderContent();
}

int AnnouncementsDialog::currentPage() const { return stack_->currentIndex(); }

QString AnnouncementsDialog::placeholderText() const {
  // isHidden() reports only the label's own flag, so the text is also returned while the dialog is
  // not on screen.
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
  for (int i = 0; i < rows_->rowCount(QModelIndex()); ++i) {
    out.append(rows_->index(i).data(Qt::AccessibleTextRole).toString());
  }
  return out;
}

QString AnnouncementsDialog::contentHtml() const { return content_->toHtml(); }

}  // namespace pellumo::desktop
