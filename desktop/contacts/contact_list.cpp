#include "desktop/contacts/contact_list.h"

#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

#include "desktop/directory/avatar_binding.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/line_icons.h"
#include "desktop/ui/overlay_scroll_bar.h"
#include "desktop/ui/plain_text_labels.h"
#include "desktop/ui/reading_direction.h"
#include "desktop/ui/theme_palette.h"

namespace pellumo::desktop {
namespace {

constexpr int kHeaderRole = Qt::UserRole + 1;
constexpr int kSectionKeyRole = Qt::UserRole + 2;
constexpr int kConvIdRole = Qt::UserRole + 3;
constexpr int kHintRole = Qt::UserRole + 4;
// Which row widget a friend or conversation row gets when it first comes into view.
constexpr int kLazyKindRole = Qt::UserRole + 5;
constexpr int kLazyNameRole = Qt::UserRole + 6;

constexpr int kOpenRole = Qt::UserRole + 7;
constexpr int kIndentRole = Qt::UserRole + 8;

enum LazyKind { kNotLazy = 0, kFriendRow, kConversationRow, kNewFriendsRow, kPlainHeader, kFoldHeader };

QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

QString badgeText(int count) { return count > 99 ? QStringLiteral("99+") : QString::number(count); }

QLabel* plainLabel(const QString& objectName, const QString& text, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(objectName);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  return label;
}

// The avatar-and-title row of friends, groups and channels.
QWidget* personRow(const QString& ownerId, const QString& avatarName, const QString& title, bool channelBadge) {
  auto* row = new QWidget;
  row->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* layout = new QHBoxLayout(row);
  setLeadingMargins(layout, row, 36, 0, 12, 0);
  layout->setSpacing(8);
  auto* avatar = new QLabel(row);
  avatar->setObjectName(QStringLiteral("convAvatar"));
  avatar->setFixedSize(30, 30);
  avatar->setAlignment(Qt::AlignCenter);
  bindAvatar(avatar, ownerId, avatarName, 6);
  if (channelBadge) setChannelBadge(avatar, true);
  layout->addWidget(avatar);
  QLabel* name = plainLabel(QStringLiteral("convTitle"), title, row);
  alignToLeadingEdge(name);
  layout->addWidget(name, 1);
  return row;
}

}  // namespace

QString contactDisplayName(const ContactEntry& entry, const I18n& i18n) {
  if (!entry.remark.empty()) return fromUtf8(entry.remark);
  if (!entry.nickname.empty()) return fromUtf8(entry.nickname);
  return i18n.tr(QStringLiteral("contacts.unnamed"));
}

QLabel* makeNamedLabel(const QString& objectName, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(objectName);
  return label;
}

QWidget* setRowMetrics(QWidget* row) {
  if (row == nullptr) return row;
  if (row->layout() != nullptr) row->layout()->setContentsMargins(0, 4, 0, 4);
  row->setMinimumHeight(50);
  return row;
}

ContactList::ContactList(const I18n& i18n, QWidget* parent) : QWidget(parent), i18n_(i18n) {
  setObjectName(QStringLiteral("contactList"));
  setAttribute(Qt::WA_StyledBackground);

  search_ = new QLineEdit(this);
  search_->setObjectName(QStringLiteral("contactSearch"));
  search_->setPlaceholderText(i18n_.tr(QStringLiteral("contacts.search")));
  search_->setClearButtonEnabled(true);
  search_->setFixedHeight(26);
  auto* lead = new QAction(search_);
  lead->setObjectName(QStringLiteral("searchLeadIcon"));
  lead->setEnabled(false);
  search_->addAction(lead, QLineEdit::LeadingPosition);
  search_->setProperty("searchLead", true);
  updateSearchLeadIcon();
  search_->installEventFilter(this);

  manage_ = new QPushButton(this);
  manage_->setObjectName(QStringLiteral("favSideNew"));
  manage_->setCursor(Qt::PointingHandCursor);
  setButtonLineIcon(manage_, 81, 22, QColor());
  manage_->setText(i18n_.tr(QStringLiteral("contacts.manage")));
  connect(manage_, &QPushButton::clicked, this, &ContactList::manageRequested);

  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("conversationList"));
  list_->setProperty("flatItems", true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  OverlayScrollBar* bar = installOverlayScrollBar(list_, 64);
  if (bar != nullptr) {
    bar->setObjectName(QStringLiteral("contactOverlayScrollBar"));
    bar->setAutoHide(true);
  }
  list_->viewport()->installEventFilter(this);

  placeholder_ = new QLabel(this);
  placeholder_->setObjectName(QStringLiteral("placeholder"));
  placeholder_->setAlignment(Qt::AlignCenter);
  placeholder_->setWordWrap(true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 11, 0, 0);
  layout->setSpacing(8);
  auto* searchRow = new QHBoxLayout;
  searchRow->setContentsMargins(13, 0, 13, 3);
  searchRow->addWidget(search_);
  layout->addLayout(searchRow);
  auto* manageRow = new QHBoxLayout;
  manageRow->setContentsMargins(12, 0, 12, 7);
  manageRow->addWidget(manage_);
  layout->addLayout(manageRow);
  layout->addWidget(list_, 1);
  layout->addWidget(placeholder_);
  layout->addStretch();

  connect(search_, &QLineEdit::textChanged, this, [this] { rebuild(); });
  connect(list_, &QListWidget::currentItemChanged, this,
          [this](QListWidgetItem* current, QListWidgetItem*) { onCurrentItemChanged(current); });
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { onItemClicked(item); });
  connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { materializeVisibleRows(); });

  rebuild();
}

void ContactList::setContacts(const ContactBook& book) {
  // Title-cache changes arrive for every name; the friends themselves rarely differ.
  if (bookSet_ && book.friends == book_.friends) return;
  book_ = book;
  bookSet_ = true;
  rebuild();
}

void ContactList::setNewFriendsBadge(int count) {
  if (count == newFriendsCount_) return;
  newFriendsCount_ = count;
  rebuild();
}

void ContactList::setGroupsAndChannels(const std::vector<NamedConversation>& groups,
                                       const std::vector<NamedConversation>& channels) {
  if (groups == groups_ && channels == channels_) return;
  groups_ = groups;
  channels_ = channels;
  rebuild();
}

void ContactList::selectContact(const QString& id) {
  const bool blocked = list_->blockSignals(true);
  QListWidgetItem* target = nullptr;
  for (int row = 0; row < list_->count() && target == nullptr; ++row) {
    QListWidgetItem* item = list_->item(row);
    if (item->data(kHeaderRole).toBool()) continue;
    if (!id.isEmpty() && item->data(Qt::UserRole).toString() == id) target = item;
  }
  list_->setCurrentItem(target);
  if (target == nullptr) list_->clearSelection();
  list_->blockSignals(blocked);
}

int ContactList::preferredWidth() const {
  auto* probe = new QLabel(i18n_.tr(QStringLiteral("contacts.new_friends")), list_);
  probe->setObjectName(QStringLiteral("convTitle"));
  probe->ensurePolished();
  const int titleWidth = probe->sizeHint().width();
  delete probe;
  return std::max(manage_->sizeHint().width() + 24, titleWidth + 86);
}

void ContactList::setSearchText(const QString& text) { search_->setText(text); }

QStringList ContactList::rowTexts() const {
  QStringList texts;
  texts.reserve(list_->count());
  for (int row = 0; row < list_->count(); ++row) texts.append(list_->item(row)->data(Qt::AccessibleTextRole).toString());
  return texts;
}

QString ContactList::placeholderText() const { return placeholder_->isHidden() ? QString() : placeholder_->text(); }

void ContactList::toggleSection(const QString& key) {
  if (key == QLatin1String("group")) {
    groupsOpen_ = !groupsOpen_;
  } else if (key == QLatin1String("channel")) {
    channelsOpen_ = !channelsOpen_;
  } else if (key == QLatin1String("tags")) {
    tagsOpen_ = !tagsOpen_;
  } else if (key.startsWith(QLatin1String("tag:"))) {
    const QString tag = key.mid(4);
    if (!openTags_.remove(tag)) openTags_.insert(tag);
  }
  rebuild();
}

bool ContactList::eventFilter(QObject* watched, QEvent* event) {
  if (watched == search_) {
    const QEvent::Type type = event->type();
    if (type == QEvent::PaletteChange || type == QEvent::LayoutDirectionChange ||
        type == QEvent::ScreenChangeInternal) {  // Qt 6.4 has no pixel-ratio event of its own
      updateSearchLeadIcon();
    }
  } else if (list_ != nullptr && watched == list_->viewport()) {
    if (event->type() == QEvent::Resize) {
      const auto* resize = static_cast<QResizeEvent*>(event);
      if (resize->size().width() != resize->oldSize().width()) {
        for (int row = 0; row < list_->count(); ++row) {
          QListWidgetItem* item = list_->item(row);
          if (item->data(kHintRole).toBool()) fitHintRow(item);
        }
      }
      materializeVisibleRows();
    } else if (event->type() == QEvent::Show) {
      materializeVisibleRows();
    }
  }
  return QWidget::eventFilter(watched, event);
}

QString ContactList::currentContactId() const {
  const QListWidgetItem* item = list_->currentItem();
  if (item == nullptr || item->data(kHeaderRole).toBool()) return {};
  return item->data(Qt::UserRole).toString();
}

void ContactList::rebuild() {
  ++rebuilds_;
  const QString keep = currentContactId();
  const QString text = search_->text();
  const bool searching = !text.trimmed().isEmpty();
  const bool blocked = list_->blockSignals(true);
  list_->setUpdatesEnabled(false);
  list_->clear();
  madeRows_.clear();
  int shownFriends = 0;
  if (searching) {
    const QByteArray query = text.toUtf8();
    for (const ContactEntry& entry : book_.search(std::string_view(query.constData(), size_t(query.size())))) {
      addFriendRow(entry);
      ++shownFriends;
    }
  } else {
    addNewFriendsRow();
    addConversationSection(QStringLiteral("group"), i18n_.tr(QStringLiteral("conv.title.group")), groups_,
                           groupsOpen_);
    const std::vector<ContactGroup> sections = book_.sections();
    addTagSections(sections);
    addConversationSection(QStringLiteral("channel"), i18n_.tr(QStringLiteral("conv.title.channel")), channels_,
                           channelsOpen_);
    const std::vector<ContactEntry> starred = book_.starred();
    if (!starred.empty()) {
      addPlainHeader(i18n_.tr(QStringLiteral("contacts.starred")));
      for (const ContactEntry& entry : starred) addFriendRow(entry);
    }
    for (const ContactGroup& section : sections) {
      addPlainHeader(fromUtf8(section.key));
      for (const ContactEntry& entry : section.entries) addFriendRow(entry);
    }
  }
  list_->blockSignals(blocked);

  QString hint;
  if (book_.friends.empty()) {
    hint = i18n_.tr(QStringLiteral("contacts.empty"));
  } else if (searching && shownFriends == 0) {
    hint = i18n_.tr(QStringLiteral("contacts.no_result"));
  }
  placeholder_->setText(hint);
  placeholder_->setVisible(!hint.isEmpty());
  if (hint.isEmpty()) {
    list_->setMaximumHeight(16777215);
  } else {
    int height = 2;
    for (int row = 0; row < list_->count(); ++row) height += list_->item(row)->sizeHint().height();
    list_->setMaximumHeight(height);
  }
  selectContact(keep);
  list_->setUpdatesEnabled(true);
  materializeVisibleRows();
}

QListWidgetItem* ContactList::newRow(int height, Qt::ItemFlags flags, const QString& text) {
  auto* item = new QListWidgetItem;
  item->setFlags(flags);
  item->setData(Qt::AccessibleTextRole, text);
  item->setSizeHint(QSize(0, height));
  return item;
}

void ContactList::placeRow(QListWidgetItem* item, QWidget* row) {
  // Every role is set before the item joins the list: a change afterwards makes the view lay out
  // all rows again.
  list_->addItem(item);
  if (row != nullptr) list_->setItemWidget(item, row);
}

void ContactList::addNewFriendsRow() {
  const QString title = i18n_.tr(QStringLiteral("contacts.new_friends"));
  const QString text = newFriendsCount_ > 0 ? title + u' ' + badgeText(newFriendsCount_) : title;
  QListWidgetItem* item = newRow(54, Qt::ItemIsSelectable | Qt::ItemIsEnabled, text);
  item->setData(Qt::UserRole, QStringLiteral("new_friends"));
  item->setData(kLazyKindRole, int(kNewFriendsRow));
  item->setData(kLazyNameRole, title);
  placeRow(item, nullptr);
}

QWidget* ContactList::newFriendsWidget(const QString& title) const {
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("newFriendsRow"));
  row->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* layout = new QHBoxLayout(row);
  setLeadingMargins(layout, row, 36, 0, 12, 0);
  layout->setSpacing(0);
  auto* holder = new QWidget(row);
  holder->setFixedSize(38, 46);
  auto* grid = new QGridLayout(holder);
  grid->setContentsMargins(0, 0, 0, 0);
  auto* plus = plainLabel(QStringLiteral("newFriendsAvatar"), QStringLiteral("＋"), holder);
  plus->setFixedSize(30, 30);
  plus->setAlignment(Qt::AlignCenter);
  grid->addWidget(plus, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
  auto* badge = plainLabel(QStringLiteral("convBadge"), badgeText(newFriendsCount_), holder);
  badge->setAlignment(Qt::AlignCenter);
  badge->setFixedHeight(16);
  badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  badge->setVisible(newFriendsCount_ > 0);
  grid->addWidget(badge, 0, 0, Qt::AlignRight | Qt::AlignTop);
  layout->addWidget(holder);
  QLabel* name = plainLabel(QStringLiteral("convTitle"), title, row);
  alignToLeadingEdge(name);
  layout->addWidget(name, 1);
  return row;
}

void ContactList::addPlainHeader(const QString& title) {
  QListWidgetItem* item = newRow(36, Qt::NoItemFlags, title);
  item->setData(kHeaderRole, true);
  item->setData(kLazyKindRole, int(kPlainHeader));
  placeRow(item, nullptr);
}

QWidget* ContactList::plainHeaderWidget(const QString& title) const {
  auto* row = new QWidget;
  auto* layout = new QVBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // A Latin letter would follow its own direction; the header keeps to the page's leading side.
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  QLabel* label = plainLabel(QStringLiteral("contactGroup"), title, row);
  label->setAlignment(Qt::AlignAbsolute | Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft));
  label->setContentsMargins(rtl ? 0 : 24, 3, rtl ? 24 : 0, 0);
  layout->addWidget(label, 1);
  auto* lineRow = new QHBoxLayout;
  lineRow->setContentsMargins(rtl ? 0 : 36, 0, rtl ? 36 : 0, 0);
  auto* line = new QFrame(row);
  line->setObjectName(QStringLiteral("contactGroupLine"));
  line->setFixedHeight(1);
  lineRow->addWidget(line);
  layout->addLayout(lineRow);
  return row;
}

void ContactList::addFoldHeader(const QString& key, const QString& title, qint64 count, bool open, int indent) {
  const QString counted = appendCountSuffix(i18n_, title, count);
  const QString accessible = (open ? QStringLiteral("▾ ") : QStringLiteral("▸ ")) + counted;
  // 24 high, or as high as its text where a script has taller lines.
  QLabel* probe = plainLabel(QStringLiteral("contactGroupText"), counted, list_);
  probe->ensurePolished();
  const int height = std::max(kFoldHeaderHeight, probe->sizeHint().height());
  delete probe;
  QListWidgetItem* item = newRow(height, Qt::ItemIsEnabled, accessible);
  item->setData(kHeaderRole, true);
  item->setData(kSectionKeyRole, key);
  item->setData(kLazyKindRole, int(kFoldHeader));
  item->setData(kLazyNameRole, counted);
  item->setData(kOpenRole, open);
  item->setData(kIndentRole, indent);
  placeRow(item, nullptr);
}

QWidget* ContactList::foldHeaderWidget(const QString& counted, bool open, int indent) {
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("contactGroup"));
  row->setAttribute(Qt::WA_StyledBackground);
  row->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* layout = new QHBoxLayout(row);
  setLeadingMargins(layout, row, indent + 24, 0, 0, 0);
  layout->setSpacing(4);
  auto* arrow = new QLabel(row);
  arrow->setObjectName(QStringLiteral("contactGroupArrow"));
  QLabel* text = plainLabel(QStringLiteral("contactGroupText"), counted, row);
  alignToLeadingEdge(text);
  setLabelLineIcon(arrow, open ? 51 : 52, 12, text);
  layout->addWidget(arrow);
  layout->addWidget(text, 1);
  return row;
}

void ContactList::addHintRow(const QString& text) {
  QLabel* label = plainLabel(QStringLiteral("contactFoldHint"), text, nullptr);
  label->setWordWrap(true);
  setLeadingContentsMargins(label, 36, 8, 12, 8);
  alignToLeadingEdge(label);
  QListWidgetItem* item = newRow(24, Qt::NoItemFlags, text);
  item->setData(kHeaderRole, true);
  item->setData(kHintRole, true);
  placeRow(item, label);
  fitHintRow(item);
}

void ContactList::addFriendRow(const ContactEntry& entry) {
  const QString name = contactDisplayName(entry, i18n_);
  QListWidgetItem* item = newRow(54, Qt::ItemIsSelectable | Qt::ItemIsEnabled, name);
  item->setData(Qt::UserRole, fromUtf8(entry.friendId));
  item->setData(Qt::ToolTipRole, plainToRichText(name));
  item->setData(kLazyKindRole, int(kFriendRow));
  // The letter fallback uses the raw names, not the "unnamed" text.
  item->setData(kLazyNameRole, fromUtf8(entry.remark.empty() ? entry.nickname : entry.remark));
  placeRow(item, nullptr);
}

void ContactList::addConversationRow(const NamedConversation& entry, const QString& sectionTitle) {
  const QString name = entry.title.empty() ? sectionTitle : fromUtf8(entry.title);
  QListWidgetItem* item = newRow(54, Qt::ItemIsEnabled, name);
  item->setData(kConvIdRole, fromUtf8(entry.convId));
  item->setData(kLazyKindRole, int(kConversationRow));
  item->setData(kLazyNameRole, name);
  placeRow(item, nullptr);
}

void ContactList::materializeVisibleRows() {
  if (list_ == nullptr || list_->count() == 0) return;
  const QRect area = list_->viewport()->rect();
  int first = list_->indexAt(area.topLeft() + QPoint(1, 1)).row();
  int last = list_->indexAt(QPoint(1, area.bottom() - 1)).row();
  if (first < 0) first = 0;
  // No row at the bottom edge: the list ends above it, or it is not laid out yet (a list never
  // shown, or grabbed while hidden, finds no row anywhere). Either way no more rows than the
  // viewport can hold are in view.
  if (last < 0) last = first + area.height() / kLeastRowHeight;
  // A few rows beyond each edge, so that a wheel step never shows an empty row.
  first = std::max(0, first - 4);
  last = std::min(list_->count() - 1, last + 4);
  // Rows scrolled far away give their widgets back: the list holds what is near the view.
  const auto far = [&](int row) { return row < first - kKeptRows || row > last + kKeptRows; };
  for (const int row : madeRows_) {
    if (far(row) && row < list_->count()) list_->removeItemWidget(list_->item(row));
  }
  madeRows_.erase(std::remove_if(madeRows_.begin(), madeRows_.end(), far), madeRows_.end());
  for (int row = first; row <= last; ++row) {
    QListWidgetItem* item = list_->item(row);
    const int kind = item->data(kLazyKindRole).toInt();
    if (kind == kNotLazy || list_->itemWidget(item) != nullptr) continue;
    madeRows_.push_back(row);
    const QString name = item->data(kLazyNameRole).toString();
    const QString title = item->data(Qt::AccessibleTextRole).toString();
    QWidget* widget = nullptr;
    switch (kind) {
      case kFriendRow:
        widget = personRow(item->data(Qt::UserRole).toString(), name, title, false);
        break;
      case kConversationRow: {
        const QString convId = item->data(kConvIdRole).toString();
        widget = personRow(convId, name, title, convId.startsWith(QLatin1String("c_")));
        break;
      }
      case kNewFriendsRow:
        widget = newFriendsWidget(name);
        break;
      case kPlainHeader:
        widget = plainHeaderWidget(title);
        break;
      default:
        widget = foldHeaderWidget(name, item->data(kOpenRole).toBool(), item->data(kIndentRole).toInt());
        break;
    }
    list_->setItemWidget(item, widget);
  }
}

void ContactList::addConversationSection(const QString& key, const QString& title,
                                         const std::vector<NamedConversation>& entries, bool open) {
  addFoldHeader(key, title, qint64(entries.size()), open, 0);
  if (!open) return;
  if (entries.empty()) {
    addHintRow(i18n_.tr(key == QLatin1String("group") ? QStringLiteral("contacts.groups_empty")
                                                      : QStringLiteral("contacts.channels_empty")));
    return;
  }
  for (const NamedConversation& entry : entries) addConversationRow(entry, title);
}

void ContactList::addTagSections(const std::vector<ContactGroup>& sections) {
  QStringList order;
  QHash<QString, std::vector<const ContactEntry*>> members;
  for (const ContactGroup& section : sections) {
    for (const ContactEntry& entry : section.entries) {
      for (const std::string& raw : entry.tags) {
        const QString tag = fromUtf8(raw).trimmed();
        if (tag.isEmpty()) continue;
        auto it = members.find(tag);
        if (it == members.end()) {
          order.append(tag);
          it = members.insert(tag, {});
        }
        it->push_back(&entry);
      }
    }
  }
  addFoldHeader(QStringLiteral("tags"), i18n_.tr(QStringLiteral("contacts.tags")), order.size(), tagsOpen_, 0);
  if (!tagsOpen_) return;
  if (order.isEmpty()) {
    addHintRow(i18n_.tr(QStringLiteral("contacts.tags_empty")));
    return;
  }
  for (const QString& tag : order) {
    const std::vector<const ContactEntry*>& list = members[tag];
    const bool open = openTags_.contains(tag);
    addFoldHeader(QStringLiteral("tag:") + tag, tag, qint64(list.size()), open, 16);
    if (!open) continue;
    for (const ContactEntry* entry : list) addFriendRow(*entry);
  }
}

void ContactList::fitHintRow(QListWidgetItem* item) {
  auto* label = qobject_cast<QLabel*>(list_->itemWidget(item));
  if (label == nullptr) return;
  label->ensurePolished();
  const int width = std::max(160, list_->viewport()->width());
  const int height = std::max(24, label->heightForWidth(width));
  if (item->sizeHint() != QSize(0, height)) item->setSizeHint(QSize(0, height));
}

void ContactList::updateSearchLeadIcon() {
  const bool rtl = search_->layoutDirection() == Qt::RightToLeft;
  search_->setTextMargins(rtl ? 0 : -9, 0, rtl ? -9 : 0, 0);
  const QPalette& pal = search_->palette();
  const bool dark = pal.color(QPalette::Window).lightness() < pal.color(QPalette::WindowText).lightness();
  auto* lead = search_->findChild<QAction*>(QStringLiteral("searchLeadIcon"));
  if (lead == nullptr) return;
  lead->setIcon(searchLeadIcon(themeColor(dark).leadIcon, search_->devicePixelRatioF(), search_->layoutDirection(),
                               false));
}

void ContactList::onCurrentItemChanged(QListWidgetItem* current) {
  if (current == nullptr || current->data(kHeaderRole).toBool()) return;
  if (!current->data(kConvIdRole).toString().isEmpty()) return;
  emit contactSelected(current->data(Qt::UserRole).toString());
}

void ContactList::onItemClicked(QListWidgetItem* item) {
  if (item == nullptr) return;
  const QString key = item->data(kSectionKeyRole).toString();
  if (!key.isEmpty()) {
    toggleSection(key);
    return;
  }
  const QString convId = item->data(kConvIdRole).toString();
  if (!convId.isEmpty()) emit conversationActivated(convId);
}

}  // namespace pellumo::desktop
