#include "desktop/contacts/new_friends_panel.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>

#include "desktop/directory/avatar_binding.h"
#include "desktop/ui/field_fit.h"
#include "desktop/ui/fold_row_layout.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/narrow_margins.h"

namespace pellumo::desktop {
namespace {

constexpr int kGreetingMaxLength = 100;
constexpr int kCardMaxWidth = 480;
constexpr int kWideMargin = 24;
// A narrow page keeps more of its width for texts.
constexpr int kNarrowPanelMargin = 12;
constexpr int kNarrowCardMargin = 16;
// The prefilled greeting shows whole up to this width; a longer one scrolls in its field.
constexpr int kGreetingFitLimit = 240;

QString nameOrUnnamed(const QString& nickname, const I18n& i18n) {
  return nickname.isEmpty() ? i18n.tr(QStringLiteral("contacts.unnamed")) : nickname;
}

QLabel* textLabel(const QString& objectName, const QString& text, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(objectName);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  return label;
}

}  // namespace

NewFriendsPanel::NewFriendsPanel(FriendRequests* requests, const I18n& i18n, QString ownNickname, QWidget* parent)
    : QWidget(parent), requests_(requests), i18n_(&i18n), ownNickname_(std::move(ownNickname)) {
  setObjectName(QStringLiteral("contactDetail"));
  auto* card = new QWidget(this);
  card->setObjectName(QStringLiteral("contactCard"));
  card->setMaximumWidth(kCardMaxWidth);
  QLabel* title = textLabel(QStringLiteral("contactName"), i18n.tr(QStringLiteral("contacts.new_friends")), card);
  searchEdit_ = new QLineEdit(card);
  searchEdit_->setObjectName(QStringLiteral("contactSearch"));
  searchEdit_->setPlaceholderText(i18n.tr(QStringLiteral("contacts.find_hint")));
  keepTextWhole(searchEdit_);
  auto* findButton = new QPushButton(i18n.tr(QStringLiteral("contacts.find")), card);
  findButton->setObjectName(QStringLiteral("primaryButton"));
  // Too narrow for the whole hint beside the button, the button goes under the field.
  auto* searchRow = new FoldRowLayout(nullptr, 8, 8);
  searchRow->setFoldToTrailingSide(true);
  searchRow->addWidget(searchEdit_, 1);
  searchRow->addWidget(findButton);
  statusLabel_ = textLabel(QStringLiteral("contactSub"), QString(), card);
  statusLabel_->setWordWrap(true);
  statusLabel_->hide();

  foundCard_ = new QWidget(card);
  foundCard_->setObjectName(QStringLiteral("foundCard"));
  foundCard_->hide();
  cardName_ = textLabel(QStringLiteral("contactName"), QString(), foundCard_);
  cardUsername_ = textLabel(QStringLiteral("contactSub"), QString(), foundCard_);
  greetingEdit_ = new QLineEdit(foundCard_);
  greetingEdit_->setObjectName(QStringLiteral("contactSearch"));
  greetingEdit_->setMaxLength(kGreetingMaxLength);
  addButton_ = new QPushButton(i18n.tr(QStringLiteral("contacts.add")), foundCard_);
  addButton_->setObjectName(QStringLiteral("primaryButton"));
  alreadyFriendLabel_ = textLabel(QStringLiteral("contactSub"), i18n.tr(QStringLiteral("contacts.already_friend")), foundCard_);
  sendMessageButton_ = new QPushButton(i18n.tr(QStringLiteral("contacts.send_message")), foundCard_);
  sendMessageButton_->setObjectName(QStringLiteral("primaryButton"));
  auto* actionRow = new FoldRowLayout(nullptr, 8, 8);
  actionRow->setFoldToTrailingSide(true);
  actionRow->addWidget(greetingEdit_, 1);
  actionRow->addWidget(addButton_);
  actionRow->addWidget(alreadyFriendLabel_, 1);
  actionRow->addWidget(sendMessageButton_);
  auto* cardLayout = new QVBoxLayout(foundCard_);
  cardLayout->setContentsMargins(16, 16, 16, 16);
  cardLayout->addWidget(cardName_);
  cardLayout->addWidget(cardUsername_);
  cardLayout->addLayout(actionRow);

  listContainer_ = new QWidget(card);
  listLayout_ = new QVBoxLayout(listContainer_);
  listLayout_->setContentsMargins(0, 0, 0, 0);
  listLayout_->setSpacing(8);

  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(kWideMargin, kWideMargin, kWideMargin, kWideMargin);
  layout->setSpacing(16);
  layout->addWidget(title);
  layout->addLayout(searchRow);
  layout->addWidget(statusLabel_);
  layout->addWidget(foundCard_);
  layout->addWidget(listContainer_);
  // A short window scrolls the page rather than squeeze its rows.
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("contactScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget(scroll);
  content->setObjectName(QStringLiteral("contactScrollContent"));
  scroll->setWidget(content);
  scroll->viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);
  card->setParent(content);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll);
  auto* pane = new QVBoxLayout(content);
  pane->setContentsMargins(kWideMargin, kWideMargin, kWideMargin, kWideMargin);
  // Centred between stretches rather than by alignment, so that folded rows get the height they
  // need at the width the card really has.
  auto* centre = new QHBoxLayout();
  centre->addStretch(1);
  centre->addWidget(card, 100);
  centre->addStretch(1);
  pane->addLayout(centre);
  pane->addStretch(1);
  narrowMarginsBelow(this, kCardMaxWidth + 2 * kWideMargin, pane, kNarrowPanelMargin, layout, kNarrowCardMargin);

  connect(searchEdit_, &QLineEdit::textChanged, this, [this] {
    ++findGeneration_;
    setStatus(QString());
    foundCard_->hide();
  });
  connect(searchEdit_, &QLineEdit::returnPressed, this, [this] { find(searchEdit_->text()); });
  connect(findButton, &QPushButton::clicked, this, [this] { find(searchEdit_->text()); });
  connect(addButton_, &QPushButton::clicked, this, &NewFriendsPanel::addFound);
  connect(sendMessageButton_, &QPushButton::clicked, this, [this] { emit sendMessageRequested(shownUser_.id); });
  if (requests_ != nullptr) connect(requests_, &FriendRequests::changed, this, &NewFriendsPanel::rebuild);
  rebuild();
}

QString NewFriendsPanel::errorText(int code) const {
  if (code == -1) return i18n_->tr(QStringLiteral("common.network_error"));
  if (code == 3002) return i18n_->tr(QStringLiteral("contacts.request_refused"));
  return i18n_->errorText(code);
}

void NewFriendsPanel::setStatus(const QString& text) {
  statusLabel_->setText(text);
  statusLabel_->setVisible(!text.isEmpty());
}

void NewFriendsPanel::rebuild() {
  while (QLayoutItem* item = listLayout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const QList<FriendRequest> empty;
  const QList<FriendRequest>& list = requests_ != nullptr ? requests_->requests() : empty;
  if (list.isEmpty()) {
    QLabel* placeholder = textLabel(QStringLiteral("placeholder"), i18n_->tr(QStringLiteral("contacts.requests_empty")),
                                    listContainer_);
    placeholder->setAlignment(Qt::AlignCenter);
    listLayout_->addWidget(placeholder);
    return;
  }
  for (const FriendRequest& request : list) {
    auto* row = new QWidget(listContainer_);
    row->setObjectName(QStringLiteral("requestRow"));
    // The buttons go under the name and greeting when both do not fit beside them.
    auto* layout = new FoldRowLayout(row, 12, 8);
    layout->setLeadCount(2);
    layout->setContentsMargins(0, 8, 0, 8);
    const QString name = nameOrUnnamed(request.fromNickname, *i18n_);
    auto* avatar = new QLabel(row);
    avatar->setObjectName(QStringLiteral("convAvatar"));
    avatar->setFixedSize(36, 36);
    avatar->setAlignment(Qt::AlignCenter);
    bindAvatar(avatar, request.fromId, name, 6);
    layout->addWidget(avatar);
    auto* column = new QVBoxLayout;
    column->addWidget(textLabel(QStringLiteral("requestName"), name, row));
    QLabel* greeting = textLabel(QStringLiteral("contactSub"), request.greeting, row);
    greeting->setWordWrap(true);
    column->addWidget(greeting);
    layout->addLayout(column, 1);
    if (request.status == 0) {
      auto* accept = new QPushButton(i18n_->tr(QStringLiteral("contacts.accept")), row);
      accept->setObjectName(QStringLiteral("primaryButton"));
      accept->setProperty("requestId", request.id);
      accept->setProperty("accept", true);
      auto* decline = new QPushButton(i18n_->tr(QStringLiteral("contacts.reject")), row);
      decline->setProperty("requestId", request.id);
      decline->setProperty("accept", false);
      const QString id = request.id;
      connect(accept, &QPushButton::clicked, this, [this, id] { handleRequest(id, true); });
      connect(decline, &QPushButton::clicked, this, [this, id] { handleRequest(id, false); });
      layout->addWidget(accept);
      layout->addWidget(decline);
    } else {
      layout->addWidget(textLabel(QStringLiteral("requestStatus"),
                                  i18n_->tr(request.status == 1 ? QStringLiteral("contacts.accepted")
                                                                : QStringLiteral("contacts.rejected")),
                                  row));
    }
    listLayout_->addWidget(row);
  }
}

void NewFriendsPanel::handleRequest(const QString& requestId, bool accept) {
  if (requests_ == nullptr) return;
  QPointer<NewFriendsPanel> self(this);
  auto done = [self](int code) {
    if (self == nullptr) return;
    self->setStatus(code == 0 ? QString() : self->errorText(code));
  };
  if (accept) {
    requests_->accept(requestId, done);
  } else {
    requests_->reject(requestId, done);
  }
}

void NewFriendsPanel::find(const QString& text) {
  if (searchEdit_->text() != text) searchEdit_->setText(text);
  setStatus(QString());
  foundCard_->hide();
  const qint64 generation = ++findGeneration_;
  if (requests_ == nullptr) return;
  QPointer<NewFriendsPanel> self(this);
  requests_->search(text, [self, generation](int code, bool found, const FoundUser& user) {
    if (self == nullptr || self->findGeneration_ != generation) return;
    if (code != 0) {
      self->setStatus(self->errorText(code));
    } else if (found) {
      self->showFoundUser(user);
    } else {
      self->setStatus(self->i18n_->tr(QStringLiteral("contacts.user_not_found")));
    }
  });
}

void NewFriendsPanel::showFoundUser(const FoundUser& user) {
  ++findGeneration_;
  setStatus(QString());
  shownUser_ = user;
  cardName_->setText(nameOrUnnamed(user.nickname, *i18n_));
  cardUsername_->setText(user.username.isEmpty()
                             ? QString()
                             : i18n_->tr(QStringLiteral("contacts.username"), {{QStringLiteral("id"), user.username}}));
  cardUsername_->setVisible(!user.username.isEmpty());
  const QString greeting = i18n_->tr(QStringLiteral("contacts.greeting_default"), {{QStringLiteral("name"), ownNickname_}});
  greetingEdit_->setText(greeting);
  keepTextWhole(greetingEdit_, greeting, kGreetingFitLimit);
  greetingEdit_->setVisible(!user.isFriend);
  updateAddButton();
  addButton_->setVisible(!user.isFriend);
  alreadyFriendLabel_->setVisible(user.isFriend);
  sendMessageButton_->setVisible(user.isFriend);
  foundCard_->show();
}

void NewFriendsPanel::focusSearch() {
  searchEdit_->setFocus(Qt::OtherFocusReason);
  searchEdit_->selectAll();
}

void NewFriendsPanel::updateAddButton() {
  const bool sending = sendingIds_.contains(shownUser_.id);
  greetingEdit_->setEnabled(!sending);
  addButton_->setEnabled(!sending);
  addButton_->setText(i18n_->tr(sending ? QStringLiteral("conv.preview.sending") : QStringLiteral("contacts.add")));
}

void NewFriendsPanel::addFound() {
  const QString id = shownUser_.id;
  if (id.isEmpty() || shownUser_.isFriend || foundCard_->isHidden()) return;
  if (sendingIds_.contains(id) || requests_ == nullptr) return;
  sendingIds_.insert(id);
  setStatus(QString());
  updateAddButton();
  QPointer<NewFriendsPanel> self(this);
  requests_->send(id, greetingEdit_->text(), [self, id](int code, bool accepted) {
    if (self == nullptr) return;
    self->sendingIds_.remove(id);
    if (self->shownUser_.id != id || self->shownUser_.isFriend || self->foundCard_->isHidden()) return;
    self->updateAddButton();
    if (code != 0) {
      self->setStatus(self->errorText(code));
      return;
    }
    self->setStatus(self->i18n_->tr(accepted ? QStringLiteral("contacts.became_friends")
                                             : QStringLiteral("contacts.request_sent")));
    self->foundCard_->hide();
  });
}

QString NewFriendsPanel::statusText() const { return statusLabel_->isHidden() ? QString() : statusLabel_->text(); }

bool NewFriendsPanel::isCardShown() const { return !foundCard_->isHidden(); }

QStringList NewFriendsPanel::cardTexts() const {
  QStringList texts;
  for (QLabel* label : {cardName_, cardUsername_, alreadyFriendLabel_}) {
    if (!label->isHidden()) texts.append(label->text());
  }
  if (!addButton_->isHidden()) texts.append(addButton_->text());
  if (!sendMessageButton_->isHidden()) texts.append(sendMessageButton_->text());
  return texts;
}

QStringList NewFriendsPanel::rowTexts() const {
  QStringList rows;
  for (int i = 0; i < listLayout_->count(); ++i) {
    QWidget* row = listLayout_->itemAt(i)->widget();
    if (row == nullptr) continue;
    if (auto* label = qobject_cast<QLabel*>(row)) {
      rows.append(label->text());
      continue;
    }
    QStringList parts;
    for (QObject* child : row->children()) {
      if (auto* label = qobject_cast<QLabel*>(child); label != nullptr && label->objectName() != QLatin1String("convAvatar")) {
        parts.append(label->text());
      } else if (auto* button = qobject_cast<QPushButton*>(child)) {
        parts.append(QLatin1Char('[') + button->text() + QLatin1Char(']'));
      }
    }
    rows.append(parts.join(QLatin1String(" | ")));
  }
  return rows;
}

QString NewFriendsPanel::addButtonText() const { return addButton_->text(); }

bool NewFriendsPanel::isAddEnabled() const { return addButton_->isEnabled(); }

QString NewFriendsPanel::greetingText() const { return greetingEdit_->text(); }

void NewFriendsPanel::setGreetingText(const QString& text) { greetingEdit_->setText(text); }

void NewFriendsPanel::clickAdd() { addButton_->click(); }

void NewFriendsPanel::clickSendMessage() { sendMessageButton_->click(); }

bool NewFriendsPanel::clickRequestButton(const QString& requestId, bool accept) {
  for (QPushButton* button : listContainer_->findChildren<QPushButton*>()) {
    if (button->property("requestId").toString() == requestId && button->property("accept").toBool() == accept) {
      button->click();
      return true;
    }
  }
  return false;
}

}  // namespace pellumo::desktop
