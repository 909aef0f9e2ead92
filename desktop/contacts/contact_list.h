// The contacts column: search box, manage button and one flat list of the new-friends entry, the
// foldable groups, tags and channels sections, the starred friends and all friends by index letter.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <string>
#include <vector>

#include "core/models/contact_book.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace pellumo::desktop {

class I18n;

// A group chat or channel as the list shows it.
struct NamedConversation {
  std::string convId;
  std::string title;

  bool operator==(const NamedConversation&) const = default;
};

// Remark, else nickname, else "Unnamed user".
[[nodiscard]] QString contactDisplayName(const ContactEntry& entry, const I18n& i18n);

// A text-less label child with a style-sheet name.
[[nodiscard]] QLabel* makeNamedLabel(const QString& objectName, QWidget* parent);
// Row margins (0, 4, 0, 4) and a 50 px minimum height; the row must have a layout.
QWidget* setRowMetrics(QWidget* row);

class ContactList : public QWidget {
  Q_OBJECT

 public:
  // Rows beyond the view that keep their widgets, so that scrolling to and fro does not remake them.
  static constexpr int kKeptRows = 40;

  ContactList(const I18n& i18n, QWidget* parent);

  // Rebuilds only when the friends differ from the ones shown.
  void setContacts(const ContactBook& book);
  void setNewFriendsBadge(int count);
  void setGroupsAndChannels(const std::vector<NamedConversation>& groups,
                            const std::vector<NamedConversation>& channels);
  // Makes the first row of that id current without emitting; "new_friends" names the entry.
  void selectContact(const QString& id);
  [[nodiscard]] int preferredWidth() const;
  void setSearchText(const QString& text);
  [[nodiscard]] QStringList rowTexts() const;
  void toggleSection(const QString& key);

  [[nodiscard]] QListWidget* listWidget() const { return list_; }
  [[nodiscard]] QString placeholderText() const;
  [[nodiscard]] int rebuildCount() const { return rebuilds_; }

  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  void contactSelected(const QString& userId);
  void manageRequested();
  void conversationActivated(const QString& convId);

 private:
  void rebuild();
  [[nodiscard]] QString currentContactId() const;
  [[nodiscard]] QListWidgetItem* newRow(int height, Qt::ItemFlags flags, const QString& text);
  void placeRow(QListWidgetItem* item, QWidget* row);
  void addNewFriendsRow();
  [[nodiscard]] QWidget* newFriendsWidget(const QString& title) const;
  [[nodiscard]] QWidget* plainHeaderWidget(const QString& title) const;
  [[nodiscard]] static QWidget* foldHeaderWidget(const QString& counted, bool open, int indent);
  void addPlainHeader(const QString& title);
  void addFoldHeader(const QString& key, const QString& title, qint64 count, bool open, int indent);
  void addHintRow(const QString& text);
  void addFriendRow(const ContactEntry& entry);
  void addConversationRow(const NamedConversation& entry, const QString& sectionTitle);
  void addConversationSection(const QString& key, const QString& title,
                              const std::vector<NamedConversation>& entries, bool open);
  void addTagSections(const std::vector<ContactGroup>& sections);
  // Friend and conversation rows get their widgets only once they come into view.
  void materializeVisibleRows();
  void fitHintRow(QListWidgetItem* item);
  void updateSearchLeadIcon();
  void onCurrentItemChanged(QListWidgetItem* current);
  void onItemClicked(QListWidgetItem* item);

  const I18n& i18n_;
  ContactBook book_;
  bool bookSet_ = false;
  int newFriendsCount_ = 0;
  std::vector<NamedConversation> groups_;
  std::vector<NamedConversation> channels_;
  bool groupsOpen_ = false;
  bool channelsOpen_ = false;
  bool tagsOpen_ = false;
  QSet<QString> openTags_;
  QLineEdit* search_ = nullptr;
  QPushButton* manage_ = nullptr;
  QListWidget* list_ = nullptr;
  QLabel* placeholder_ = nullptr;
  int viewportWidth_ = -1;
  // Rows whose widget was made as they came into view.
  std::vector<int> madeRows_;
  int rebuilds_ = 0;
  static constexpr int kFoldHeaderHeight = 24;
  // No row is lower than this (a fold header, a one-line hint).
  static constexpr int kLeastRowHeight = 24;
};

}  // namespace pellumo::desktop
