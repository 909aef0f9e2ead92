// The row factory of the message list and the per-row states it keeps up to date.
#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "desktop/chat/list/bubble_content.h"
#include "desktop/chat/list/bubble_tail.h"
#include "desktop/chat/list/file_icons.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/list/notice_label.h"
#include "desktop/chat/list/row_layout.h"
#include "desktop/chat/list/time_box.h"
#include "desktop/chat/text/message_text_label.h"
#include "desktop/directory/avatar_binding.h"
#include "desktop/host/text_bounds.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

namespace {

template <typename T>
T* make(QWidget* parent, const char* name) {
    // The parent is given at construction, so the widget is owned from the start and no early
    // return can leak it.
    auto* w = new T(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

// A notice or recall line names people: dozens of them fit; a service's text of any length shows
// its start only.
constexpr qsizetype kNoticeTextLimit = 1024;
constexpr qsizetype kNoticeLines = 10;

QString noticeText(const QString& text) {
    const QString shown = clippedParagraphs(text, kNoticeTextLimit, kNoticeLines);
    // A different length means that something was cut, and only then is the ellipsis added: a text
    // of 1024 characters in one line stays whole.
    return shown.size() == text.size() ? shown : shown + QChar(0x2026);
}

QLabel* label(QWidget* parent, const char* name, bool hidden = false) {
    auto* l = make<QLabel>(parent, name);
    // Names and messages come from other people. With QLabel's automatic format, a text that looks
    // like markup would be rendered as such.
    l->setTextFormat(Qt::PlainText);
    if (hidden) l->hide();
    return l;
}

}  // namespace

// A quote may have a message number, a text or both. With a text alone the part is still built,
// but rowFactory starts it hidden.
bool MessageListView::hasQuote(const MessageItem& item) { return item.quoteSeq != 0 || !item.quoteText.isEmpty(); }

// Tells whether the row has a dot at all, not whether it shows: a played voice message keeps the
// part, hidden, so that a change of state needs no rebuild.
bool MessageListView::hasUnplayedDot(const MessageItem& item) { return !item.mine && item.kind == MessageItem::KindVoice; }

// A row can be refreshed in place as long as it has each part the item needs; parts it no longer
// needs do not force a rebuild. A change of side does, because rowFactory fixes the order of
// avatar, bubble and tail in the layouts.
bool MessageListView::needsRebuild(const QWidget* row, const MessageItem& item) {
    if (row->property("msgMine").toBool() != item.mine) return true;
    auto lacks = [row](bool needed, const char* name) { return needed && !row->findChild<QLabel*>(QLatin1String(name)); };
    if (lacks(needsPicturePart(item), "msgImage") || lacks(needsFileInfoPart(item), "msgFileInfo") ||
        lacks(needsCardIconPart(item), "msgCardIcon") || lacks(needsFileIconPart(item), "msgFileIcon"))
        return true;
    if (hasQuote(item) && !row->findChild<QLabel*>(QStringLiteral("msgQuote"))) return true;
    if (lacks(needsSenderPart(item), "msgSender") || lacks(needsStatePart(item), "msgState")) return true;
    return hasUnplayedDot(item) && !row->findChild<QLabel*>(QStringLiteral("msgUnplayed"));
}

// Adds the transcript line once and leaves it hidden. In a left-to-right list an own message gets
// the tail side "right" and another person's "left"; in a right-to-left list the two swap.
void MessageListView::ensureTranscript(QWidget* row, bool mine) {
    if (row->findChild<QLabel*>(QStringLiteral("msgTranscript"))) return;
    auto* column = row->findChild<QBoxLayout*>(QStringLiteral("msgSenderColumn"));
    if (!column) return;
    auto* transcript = label(row, "msgTranscript", true);
    transcript->setWordWrap(true);
    // The row line is right to left for own messages in a left-to-right list.
    transcript->setProperty("tailSide", mine == (layoutDirection() == Qt::LeftToRight) ? QStringLiteral("right") : QStringLiteral("left"));
    // Sits below the bubble line in the same column and takes the bubble's side.
    column->addWidget(transcript, 0, mine ? Qt::AlignRight : Qt::AlignLeft);
}

// Adds the recall note and the edit button once, both hidden. applyNoticeState fills them and
// decides on each refresh what shows, so a row whose message is no longer recalled keeps the line
// unseen.
void MessageListView::ensureRecallLine(QWidget* row) {
    if (row->findChild<QLabel*>(QStringLiteral("msgRecallNote"))) return;
    auto* rowLayout = qobject_cast<QBoxLayout*>(row->layout());
    if (!rowLayout) return;
    auto* recallNote = make<NoticeLabel>(row, "msgRecallNote");
    recallNote->hide();
    auto* reedit = make<QPushButton>(row, "msgReedit");
    reedit->setText(i18n.tr(QStringLiteral("chat.reedit")));
    reedit->hide();
    reedit->setFlat(true);
    reedit->setCursor(Qt::PointingHandCursor);
    // The text is read from the property at the moment of the click, so applyNoticeState can
    // replace it without connecting again.
    connect(reedit, &QPushButton::clicked, this, [this, reedit] { emit reeditRequested(reedit->property("reeditText").toString()); });
    auto* recallLine = new QHBoxLayout;
    recallLine->setContentsMargins(0, 0, 0, 0);
    recallLine->setSpacing(4);
    // This stretch and the one after the button keep the note centred, with or without the button.
    recallLine->addStretch(1);
    recallLine->addWidget(recallNote);
    recallLine->addWidget(reedit);
    recallLine->addStretch(1);
    // Under the message line, above a friend verification notice.
    auto* notice = row->findChild<QLabel*>(QStringLiteral("friendVerificationNotice"), Qt::FindDirectChildrenOnly);
    const int at = notice ? rowLayout->indexOf(notice) : -1;
    rowLayout->insertLayout(at, recallLine);
}

// Builds the widgets, then nests them in layouts, then installs the filters and lastly fills in
// the item through refreshRowFromItem. The row is a child of `content` from the start. Later steps
// find the parts by the object names given here, so the names are part of the contract with the
// other methods.
QWidget* MessageListView::rowFactory(const MessageItem& item) {
    auto* row = new QWidget(content);
    row->setObjectName(QStringLiteral("messageRow"));
    // Built hidden so that none of the children's show/hide steps reach the window system.
    row->hide();
    auto* bubble = make<QWidget>(row, "bubble");
    bubble->setAttribute(Qt::WA_StyledBackground);
    // Set before the widget is first polished, so the style for the right side applies at once and
    // no repolish is needed.
    bubble->setProperty("mine", item.mine);

    // Parts that only some messages have are made only for them: every child widget costs a
    // style sheet polish when the row is built. A later update that needs one rebuilds the row.
    // A part that the fill below shows is made shown: showing a hidden part polishes it on the
    // spot, and again once the fill sets its styling properties.
    const bool notice = item.recalled;
    QLabel* sender = needsSenderPart(item) ? label(row, "msgSender") : nullptr;
    QLabel* quote = nullptr;
    if (hasQuote(item)) {
        // Starts hidden for a quote without a message number and for a recalled message.
        quote = label(bubble, "msgQuote", item.quoteSeq == 0 || notice);
        quote->setCursor(Qt::PointingHandCursor);
    }
    auto* text = new MessageTextLabel(bubble);
    text->setShowMoreText(i18n.tr(QStringLiteral("chat.show_more")));
    QLabel* image = nullptr;
    if (needsPicturePart(item)) {
        image = label(bubble, "msgImage", notice);
        image->setAlignment(Qt::AlignCenter);
        image->setWordWrap(true);
    }
    QLabel* fileInfo = needsFileInfoPart(item) ? label(bubble, "msgFileInfo", notice) : nullptr;
    // The bubble stacks the quote, the picture and the content line. The content line holds a
    // column at its start, with the title line above the file details, and the file type icon at
    // its end.
    auto* bubbleLayout = new QVBoxLayout(bubble);
    bubbleLayout->setContentsMargins(12, 9, 12, 9);
    bubbleLayout->setSpacing(2);
    if (quote) bubbleLayout->addWidget(quote);
    if (image) bubbleLayout->addWidget(image);
    QLabel* cardIcon = nullptr;
    if (needsCardIconPart(item)) {
        cardIcon = label(bubble, "msgCardIcon", notice);
        cardIcon->setAlignment(Qt::AlignTop);
    }
    auto* titleLine = new QHBoxLayout;
    titleLine->setObjectName(QStringLiteral("msgTitleLine"));
    titleLine->setContentsMargins(0, 0, 0, 0);
    titleLine->setSpacing(4);
    // Added before the text, so a card's icon leads the title; top alignment keeps it at the first
    // line when the title wraps.
    if (cardIcon) titleLine->addWidget(cardIcon);
    titleLine->addWidget(text);
    QLabel* fileIcon = nullptr;
    if (needsFileIconPart(item)) {
        fileIcon = label(bubble, "msgFileIcon", notice);
        fileIcon->setFixedSize(32, 40);
    }
    auto* textColumn = new QVBoxLayout;
    textColumn->setObjectName(QStringLiteral("msgTextColumn"));
    textColumn->setContentsMargins(0, 0, 0, 0);
    textColumn->setSpacing(2);
    textColumn->addLayout(titleLine);
    if (fileInfo) textColumn->addWidget(fileInfo);
    auto* contentLine = new QHBoxLayout;
    contentLine->setContentsMargins(0, 0, 0, 0);
    contentLine->setObjectName(QStringLiteral("msgContentLine"));
    contentLine->setSpacing(12);
    contentLine->addLayout(textColumn);
    if (fileIcon) contentLine->addWidget(fileIcon, 0, Qt::AlignVCenter);
    bubbleLayout->addLayout(contentLine);
    if (needsMetaPart(item)) (void)ensureMetaPart(row, this, !showsMeta(item));

    // A child of the bubble that joins none of its layouts here, so it adds nothing to the
    // bubble's size. Being transparent for the mouse, it leaves clicks and text selection to what
    // lies beneath.
    auto* timeBox = make<QWidget>(bubble, "msgTimeBox");
    timeBox->hide();
    timeBox->setAttribute(Qt::WA_TransparentForMouseEvents);
    timeBox->setAttribute(Qt::WA_StyledBackground);
    // Fixed direction: the time stays left of whatever is added after it, in a right-to-left
    // interface too.
    timeBox->setLayoutDirection(Qt::LeftToRight);
    auto* time = label(timeBox, "msgTime");
    time->setTextInteractionFlags(Qt::NoTextInteraction);
    auto* timeLayout = new QHBoxLayout(timeBox);
    timeLayout->setContentsMargins(0, 0, 0, 0);
    timeLayout->setSpacing(2);
    timeLayout->addWidget(time);
    // The delivery ticks ("msgTimeMark") are made when the row first shows them.

    // Reactions ("msgReactions"), comment and discussion links ("msgPostLinks") are made when a
    // channel post first shows them; the time divider ("timeDivider") when the row first has one.
    // The selection box ("msgCheck") is made when the list first selects; most rows never need it.
    auto* avatar = label(row, "msgAvatar");
    avatar->setFixedSize(36, 36);
    avatar->setAlignment(Qt::AlignCenter);

    connect(text, &MessageTextLabel::selectionStarted, this, &MessageListView::onSelectionStarted);
    // The signal goes back to the label itself: a double click on blank space selects the
    // message's whole text.
    connect(text, &MessageTextLabel::blankDoubleClicked, text, &MessageTextLabel::selectAll);
    // The label's own "Show more" link opens the reader (the message actions); the text's links go on.
    connect(text, &QLabel::linkActivated, this, [this](const QString& url) {
        if (!MessageTextLabel::isShowMoreLink(url)) emit linkActivated(url);
    });

    // Has to come before bindRowAvatar, which reads the sender's id back from this property.
    avatar->setProperty("senderId", item.senderId);
    avatar->setProperty("senderName", item.senderName);
    avatar->setProperty("mine", item.mine);
    // Sends the avatar's events through the list's eventFilter, where selection mode catches its
    // clicks.
    avatar->installEventFilter(this);
    if (!item.senderId.isEmpty()) avatar->setCursor(Qt::PointingHandCursor);
    bindRowAvatar(avatar, item.mine, item.senderName);
    setShown(avatar, showAvatars);

    auto* tail = new BubbleTail(!item.mine, row);
    tail->setProperty("mine", item.mine);
    QLabel* state = needsStatePart(item) ? label(row, "msgState", notice) : nullptr;
    QLabel* unplayed = nullptr;
    if (hasUnplayedDot(item)) {
        // The dot shows for a numbered, unplayed voice message that was not recalled. A message
        // still without a number starts with it hidden.
        unplayed = label(row, "msgUnplayed", notice || item.seq == 0 || item.voicePlayed);
        unplayed->setFixedSize(8, 8);
    }
    auto* bubbleLine = new QHBoxLayout;
    bubbleLine->setObjectName(QStringLiteral("msgBubbleLine"));
    bubbleLine->setContentsMargins(0, 0, 0, 0);
    bubbleLine->setSpacing(0);
    // The tail lies between bubble and avatar, hence on the right for own messages and on the left
    // for others. The closing stretch keeps another person's bubble and dot at the left; own
    // messages get theirs from the row line.
    if (item.mine) {
        bubbleLine->addWidget(bubble, 0, Qt::AlignTop);
        bubbleLine->addWidget(tail, 0, Qt::AlignTop);
    } else {
        bubbleLine->addWidget(tail, 0, Qt::AlignTop);
        bubbleLine->addWidget(bubble, 0, Qt::AlignTop);
        bubbleLine->addSpacing(4);
        if (unplayed) bubbleLine->addWidget(unplayed, 0, Qt::AlignVCenter);
        bubbleLine->addStretch();
    }
    // The transcript line ("msgTranscript") is made when the row first shows one.
    const Qt::Alignment side = item.mine ? Qt::AlignRight : Qt::AlignLeft;
    auto* senderColumn = new QVBoxLayout;
    senderColumn->setObjectName(QStringLiteral("msgSenderColumn"));
    senderColumn->setContentsMargins(0, 0, 0, 0);
    senderColumn->setSpacing(2);
    if (sender) senderColumn->addWidget(sender, 0, side);
    senderColumn->addLayout(bubbleLine);
    auto* rowLine = new QHBoxLayout;
    rowLine->setObjectName(QStringLiteral("msgRowLine"));
    rowLine->setContentsMargins(0, 0, 0, 0);
    rowLine->setSpacing(4);
    // Mirrored orders: an own row runs stretch, delivery state, column, gap, avatar, which pushes
    // it to the right, and another person's runs avatar, gap, column, stretch. ensureCheck later
    // inserts the selection box in front of either.
    if (item.mine) {
        rowLine->addStretch();
        if (state) rowLine->addWidget(state, 0, Qt::AlignVCenter);
        rowLine->addLayout(senderColumn);
        rowLine->addSpacing(6);
        rowLine->addWidget(avatar, 0, Qt::AlignTop);
    } else {
        rowLine->addWidget(avatar, 0, Qt::AlignTop);
        rowLine->addSpacing(6);
        rowLine->addLayout(senderColumn);
        rowLine->addStretch();
    }
    auto* rowLayout = new QVBoxLayout(row);
    rowLayout->setSpacing(8);
    rowLayout->addLayout(rowLine);
    // The recall note line ("msgRecallNote", "msgReedit") is made when the row is first recalled.

    for (QWidget* w : {static_cast<QWidget*>(bubble), static_cast<QWidget*>(sender), static_cast<QWidget*>(quote),
                       static_cast<QWidget*>(state), static_cast<QWidget*>(image),
                       static_cast<QWidget*>(fileInfo), static_cast<QWidget*>(text)})
        if (w) w->installEventFilter(this);

    // Comes before the fill because refreshRowFromItem copies the bubble's maximum width to the
    // transcript.
    setBubbleWidth(bubble, item.kind, viewport()->width());
    refreshRowFromItem(row, item);
    // The key ties the widget to its record: handleSelectionMouse and refreshSelectionBox read it
    // back to find the message.
    row->setProperty("msgKey", item.key);
    row->setProperty("msgSender", item.senderId);
    // With the row filtered as well, a click beside the bubble also picks the message while
    // selecting.
    row->installEventFilter(this);
    // Still hidden: the caller places it, adds selection and post extras, then shows it.
    return row;
}

// Brings the parts that do not come from the item itself up to date: selection, reactions, comment
// count and discussion link. They read the row's properties, such as the key and the number, so
// the row must have been filled first.
void MessageListView::refreshRowExtras(QWidget* row) {
    refreshSelectionBox(row);
    refreshReactions(row);
    refreshComments(row);
    refreshDiscussButton(row);
}

void MessageListView::refreshRowFromItem(QWidget* row, const MessageItem& item) {
    // Optional parts are made before refreshRow so that it finds them. They are created when there
    // is something to show and stay in the row afterwards.
    if (!item.transcript.isEmpty()) ensureTranscript(row, item.mine);
    if (showsMeta(item)) (void)ensureMetaPart(row, this, false);
    if (auto* transcript = row->findChild<QLabel*>(QStringLiteral("msgTranscript"))) {
        // Gives the transcript the bubble's limit, so a long one wraps at the same width instead
        // of widening the row.
        if (auto* bubble = row->findChild<QWidget*>(QStringLiteral("bubble"))) transcript->setMaximumWidth(bubble->maximumWidth());
    }
    refreshRow(row, item, editedMark, uploadTemplate);
    refreshTime(row, item, i18n);
    // Runs after refreshRow so that, for a recalled message, hiding the bubble, sender and state
    // has the last word.
    applyNoticeState(row, item);
    refreshFriendVerification(row, item);
    // A card's least width keeps the row within the list, with what now shows beside the bubble.
    auto* bubble = row->findChild<QWidget*>(QStringLiteral("bubble"), Qt::FindDirectChildrenOnly);
    if (bubble && bubble->property("contentMinWidth").toInt() > 0) setBubbleWidth(bubble, item.kind, viewport()->width());
}

// Switches the row between its normal look and the recall note. Both directions are handled on
// each call, because a row widget is refreshed in place and may still show the other state.
void MessageListView::applyNoticeState(QWidget* row, const MessageItem& item) {
    auto* tail = row->findChild<QWidget*>(QStringLiteral("bubbleTail"));
    auto* bubble = row->findChild<QWidget*>(QStringLiteral("bubble"));
    auto* avatar = row->findChild<QLabel*>(QStringLiteral("msgAvatar"));
    bool tailShown = true;
    bool tailRetained = false;
    switch (item.kind) {
        case MessageItem::KindImage:
        case MessageItem::KindMerged:
            // A picture or merged forward has no tail but keeps its space, so its edge lines up
            // with the bubbles above and below.
            tailShown = false;
            tailRetained = true;
            break;
        case MessageItem::KindVideo:
            // A video with a thumbnail is treated like a picture: no tail, space kept. Without one
            // it looks like an ordinary bubble and shows the tail.
            tailShown = item.thumbnail.isNull();
            tailRetained = !tailShown;
            break;
        default: break;
    }
    if (bubble) setShown(bubble, !item.recalled);
    if (item.recalled) {
        if (avatar) avatar->hide();
        if (tail) {
            QSizePolicy policy = tail->sizePolicy();
            // The bubble is gone too, so a reserved tail width would merely leave an empty strip
            // in the message line.
            policy.setRetainSizeWhenHidden(false);
            tail->setSizePolicy(policy);
            tail->hide();
        }
        if (auto* sender = row->findChild<QLabel*>(QStringLiteral("msgSender"))) sender->hide();
        if (auto* state = row->findChild<QLabel*>(QStringLiteral("msgState"))) state->hide();
    } else {
        if (avatar) setShown(avatar, showAvatars);
        if (tail) {
            QSizePolicy policy = tail->sizePolicy();
            // Without avatars there is no column to line up with, so neither the tail nor its
            // space is kept. The policy is set on each pass because a recall may have cleared it.
            policy.setRetainSizeWhenHidden(tailRetained && showAvatars);
            tail->setSizePolicy(policy);
            setShown(tail, tailShown && showAvatars);
        }
    }
    if (item.recalled) ensureRecallLine(row);
    if (auto* note = row->findChild<QLabel*>(QStringLiteral("msgRecallNote"))) {
        if (item.recalled) {
            // The text of a recalled item is the notice itself. It is cut to its start, and the
            // label is touched only when the result differs.
            const QString shown = noticeText(item.text);
            if (note->text() != shown) note->setText(shown);
        }
        setShown(note, item.recalled);
    }
    if (auto* reedit = row->findChild<QPushButton*>(QStringLiteral("msgReedit"))) {
        reedit->setProperty("reeditText", item.reeditText);
        // The button needs all three: a recalled message, an own one and a text to edit again.
        // Another person's recalled message shows the note alone.
        setShown(reedit, item.recalled && item.mine && !item.reeditText.isEmpty());
    }
}

void MessageListView::refreshFriendVerification(QWidget* row, const MessageItem& item) {
    // Looks at the row's direct children alone, since the notice belongs below the message line
    // and not inside the bubble.
    auto* notice = row->findChild<QLabel*>(QStringLiteral("friendVerificationNotice"), Qt::FindDirectChildrenOnly);
    if (item.friendVerifyPeer.isEmpty()) {
        if (notice) notice->hide();
        return;
    }
    if (!notice) {
        notice = new QLabel(row);
        notice->setObjectName(QStringLiteral("friendVerificationNotice"));
        notice->setWordWrap(true);
        notice->setAlignment(Qt::AlignCenter);
        notice->setTextFormat(Qt::RichText);
        notice->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        // The label renders rich text, so the translated strings are escaped and the line break
        // and the link are the only markup. The text is set once, when the notice is made.
        notice->setText(i18n.tr(QStringLiteral("chat.friend_verification_required")).toHtmlEscaped() +
                        QStringLiteral("<br><a href='verify'>%1</a>")
                            .arg(i18n.tr(QStringLiteral("chat.send_friend_verification")).toHtmlEscaped()));
        // Appended as the last item of the row; ensureRecallLine looks the notice up to put its
        // own line above it.
        if (row->layout()) row->layout()->addWidget(notice);
        connect(notice, &QLabel::linkActivated, this,
                [this, notice] { emit friendVerificationRequested(notice->property("peer").toString()); });
    }
    // Updated on every call. The link handler reads the peer when clicked, so a notice that is
    // shown again for another peer needs no new connection.
    notice->setProperty("peer", item.friendVerifyPeer);
    notice->show();
}

void MessageListView::bindRowAvatar(QLabel* avatar, bool mine, const QString& senderName) {
    // An own message uses the user's name. For others the message's sender name comes first, and
    // `peerName` stands in when it is empty.
    const QString name = mine ? selfName : !senderName.isEmpty() ? senderName : peerName;
    // The sender's id comes from the avatar's property, not from an argument, so that property
    // must be set before this is called. The name supplies just the initial, "?" when it is blank.
    bindAvatarVerbatim(avatar, avatar->property("senderId").toString(), avatarInitial(name), 6);
}

void MessageListView::onSelectionStarted(MessageTextLabel* label) { MessageTextLabel::setSelectionOwner(selectionLabel, label); }

}  // namespace pellumo::desktop
