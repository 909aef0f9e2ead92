/*
 * Lays out the panel once in the constructor and from then on only moves state in and requests
 * out. setSwitches, setStatusText and refreshPeer push current data into the widgets, while clicks
 * leave as signals carrying the conversation id or the peer id. The link rows meet in activateRow,
 * which tells them apart by object name, whether the click hit the row or its chevron.
 * suppressPatch_ separates a switch moved by the user from one set by code.
 */
#include "desktop/chat/actions/private_info_panel.h"

#include <QBoxLayout>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

#include "core/models/contact_text.h"
#include "desktop/directory/avatar_images.h"
#include "desktop/host/text_bounds.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/line_icons.h"
#include "desktop/ui/overlay_scroll_bar.h"
#include "desktop/ui/plain_text_labels.h"
#include "desktop/ui/status_tone.h"
#include "desktop/ui/reading_direction.h"
#include "desktop/ui/theme_palette.h"
#include "desktop/ui/toggle_switch.h"

namespace pellumo::desktop {

namespace {

// The row and divider forms of the group information panel, so both panels look alike.
QWidget* infoRow(const QString& labelText, QWidget* value, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    auto* key = new QLabel(labelText, row);
    key->setObjectName(QStringLiteral("groupInfoKey"));
    key->setWordWrap(true);
    layout->addWidget(key, 1);
    // The label takes all spare width and wraps, so the value keeps its own size at the right
    // edge.
    layout->addWidget(value, 0, Qt::AlignRight | Qt::AlignVCenter);
    value->setParent(row);
    return row;
}

QWidget* infoDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("groupInfoDivider"));
    line->setFixedHeight(1);
    return line;
}

QIcon letterTile(const QString& text, const QColor& color, qreal dpr) {
    const int side = qRound(44 * dpr);
    QPixmap pixmap(side, side);
    // A new pixmap has undefined content, and the corners outside the rounded square are never
    // painted.
    pixmap.fill(Qt::transparent);
    pixmap.setDevicePixelRatio(dpr);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, 44, 44), 6, 6);
    p.fillPath(path, color);
    QFont font = p.font();
    font.setPixelSize(17);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, 44, 44), Qt::AlignCenter, text);
    return QIcon(pixmap);
}

}  // namespace

// Keeps a pointer to i18n, which refreshPeer and confirmClear use later, so the translator must
// outlive the panel.
PrivateInfoPanel::PrivateInfoPanel(const QString& convId, const QString& peerId, const QString& peerName,
                                   const I18n& i18n, QWidget* parent)
    : QFrame(parent), convId_(convId), peerId_(peerId), i18n_(&i18n) {
    setObjectName(QStringLiteral("groupInfoPanel"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedWidth(300);
    // Lets the panel itself hold keyboard focus, so that keyPressEvent can receive Escape.
    setFocusPolicy(Qt::StrongFocus);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(1, 0, 0, 0);
    outer->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 8, 12);
    auto* title = new QLabel(i18n.tr(QStringLiteral("chatinfo.title")), this);
    title->setObjectName(QStringLiteral("groupInfoTitle"));
    auto* close = new QPushButton(this);
    close->setObjectName(QStringLiteral("groupInfoClose"));
    close->setFlat(true);
    setButtonLineIcon(close, 41, 14);
    close->setToolTip(i18n.tr(QStringLiteral("group.close")));
    connect(close, &QPushButton::clicked, this, &PrivateInfoPanel::closeRequested);
    header->addWidget(title, 1);
    header->addWidget(close);
    outer->addLayout(header);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("groupInfoScroll"));
    // The body follows the viewport's width; with the horizontal bar off, long labels wrap instead
    // of running out of reach.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent; setWidget below hands it to the scroll area, which then owns it.
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("groupInfoBody"));
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(16, 12, 16, 16);
    layout->setSpacing(8);

    memberCell_ = new QToolButton(body);
    memberCell_->setObjectName(QStringLiteral("groupMemberCell"));
    memberCell_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    memberCell_->setAutoRaise(true);
    memberCell_->setFixedWidth(68);
    memberCell_->setIconSize(QSize(44, 44));
    connect(memberCell_, &QToolButton::clicked, this, [this] { emit profileRequested(peerId_); });
    auto* add = new QToolButton(body);
    add->setObjectName(QStringLiteral("groupAddButton"));
    add->setText(QStringLiteral("+"));
    add->setFixedSize(44, 44);
    add->setToolTip(i18n.tr(QStringLiteral("chatinfo.create_group")));
    connect(add, &QToolButton::clicked, this, [this] { emit createGroupRequested(peerId_); });
    auto* cells = new QHBoxLayout;
    cells->setSpacing(12);
    cells->addWidget(memberCell_, 0, Qt::AlignTop);
    cells->addWidget(add, 0, Qt::AlignTop);
    cells->addStretch();
    layout->addLayout(cells);
    layout->addWidget(infoDivider(body));
    layout->addWidget(linkRow(i18n.tr(QStringLiteral("chatinfo.search")), "privateInfoSearch", body));
    layout->addWidget(infoDivider(body));
    muteSwitch_ = new ToggleSwitch(body);
    pinSwitch_ = new ToggleSwitch(body);
    layout->addWidget(infoRow(i18n.tr(QStringLiteral("group.mute")), muteSwitch_, body));
    layout->addWidget(infoRow(i18n.tr(QStringLiteral("group.pin")), pinSwitch_, body));
    // toggled fires for changes made in code as well as by the user, hence the flag. The switch
    // has already moved when the request goes out, so a refused change has to be put back through
    // setSwitches.
    connect(muteSwitch_, &QCheckBox::toggled, this, [this](bool on) {
        if (!suppressPatch_) emit conversationPatchRequested(convId_, QStringLiteral("muted"), on);
    });
    connect(pinSwitch_, &QCheckBox::toggled, this, [this](bool on) {
        if (!suppressPatch_) emit conversationPatchRequested(convId_, QStringLiteral("pinned"), on);
    });
    layout->addWidget(infoDivider(body));
    layout->addWidget(linkRow(i18n.tr(QStringLiteral("chatinfo.background")), "privateInfoBackground", body));
    layout->addWidget(infoDivider(body));
    clearButton_ = new QPushButton(i18n.tr(QStringLiteral("chat.clear_history")), body);
    clearButton_->setObjectName(QStringLiteral("dangerButton"));
    connect(clearButton_, &QPushButton::clicked, this, &PrivateInfoPanel::confirmClear);
    layout->addWidget(clearButton_);
    layout->addWidget(infoDivider(body));
    layout->addWidget(linkRow(i18n.tr(QStringLiteral("report.entry")), "privateInfoReport", body));
    statusLabel_ = new QLabel(body);
    statusLabel_->setObjectName(QStringLiteral("groupInfoStatus"));
    // Keeps markup in a message from being interpreted.
    statusLabel_->setTextFormat(Qt::PlainText);
    statusLabel_->setWordWrap(true);
    statusLabel_->hide();
    layout->addWidget(statusLabel_);
    layout->addStretch(0);
    scroll->setWidget(body);
    installOverlayScrollBar(scroll, 64);
    outer->addWidget(scroll, 1);

    // Needs memberCell_, so it runs after the layout is built; it also stores peerName_ for the
    // redraw below.
    refreshPeer(peerName);
    // A picture can arrive or change after the panel is built. The cell is redrawn on each such
    // signal without checking whose picture it was.
    connect(AvatarImages::instance(), &AvatarImages::changed, this, [this] { refreshPeer(peerName_); });
}

// Builds a row with two click paths. A press on the label or the empty part reaches the row and is
// caught by eventFilter; the chevron button consumes its own presses and reports through clicked,
// so one click does not activate the row twice.
QWidget* PrivateInfoPanel::linkRow(const QString& label, const char* objectName, QWidget* parent) {
    auto* chevron = new QPushButton(parent);
    setChevronText(chevron, Chevron::Forward);
    chevron->setObjectName(QStringLiteral("groupQrcodeButton"));
    chevron->setFlat(true);
    chevron->setCursor(Qt::PointingHandCursor);
    // Applies the style now, after the object name is set, so that the width below is measured
    // with the final font.
    chevron->ensurePolished();
    chevron->setFixedWidth(chevron->fontMetrics().horizontalAdvance(chevron->text()) + 8);
    QWidget* row = infoRow(label, chevron, parent);
    // This name is also the key that activateRow compares, so a rename must be made in both
    // places.
    row->setObjectName(QLatin1String(objectName));
    row->setCursor(Qt::PointingHandCursor);
    row->installEventFilter(this);
    const QString name = QLatin1String(objectName);
    connect(chevron, &QPushButton::clicked, this, [this, name] { activateRow(name); });
    return row;
}

// Search and background concern the conversation, a report concerns the peer. A report without a
// peer id, or an unknown name, does nothing.
void PrivateInfoPanel::activateRow(const QString& objectName) {
    if (objectName == QLatin1String("privateInfoSearch")) emit historySearchRequested(convId_);
    else if (objectName == QLatin1String("privateInfoBackground")) emit backgroundRequested(convId_);
    else if (objectName == QLatin1String("privateInfoReport") && !peerId_.isEmpty()) emit reportRequested(peerId_);
}

// The toggled handlers run inside setChecked, so the flag covers both calls. Without it, showing
// the stored state would send it straight back as a change request.
void PrivateInfoPanel::setSwitches(bool muted, bool pinned) {
    suppressPatch_ = true;
    muteSwitch_->setChecked(muted);
    pinSwitch_->setChecked(pinned);
    suppressPatch_ = false;
}

void PrivateInfoPanel::setStatusText(const QString& text, bool error) {
    setErrorTone(statusLabel_, error);
    statusLabel_->setText(text);
    // An empty text hides the label, which is how a status is cleared.
    statusLabel_->setVisible(!text.isEmpty());
}

// Stores the name as given, even when empty, so a later redraw looks up the fallback title again
// rather than treating it as the peer's name.
void PrivateInfoPanel::refreshPeer(const QString& name) {
    const QString display = name.isEmpty() ? i18n_->tr(QStringLiteral("conv.title.user")) : name;
    peerName_ = name;
    const qreal dpr = devicePixelRatioF();
    const QPixmap picture = AvatarImages::instance()->avatar(peerId_, 44, dpr, 6);
    // No picture is available for this peer, so the tile shows the first character of the
    // displayed name, or of the fallback title.
    if (picture.isNull()) {
        const QString letter = QString::fromStdString(firstCharacter(display.toStdString()));
        memberCell_->setIcon(letterTile(letter, themeColor(false).brand, dpr));
    } else {
        memberCell_->setIcon(QIcon(picture));
    }
    // In its own direction, "&" shown as typed (a tool button takes it as a mnemonic marker).
    memberCell_->setText(ownDirectionRun(elidedPreview(memberCell_->fontMetrics(), display, 56)).replace(u'&', QStringLiteral("&&")));
    // The tooltip gets the name without the shortening applied to the cell text.
    memberCell_->setToolTip(plainToRichText(display));
}

// Runs the question in a nested event loop, during which this panel can be destroyed. Members may
// be touched afterwards only once self has been checked.
void PrivateInfoPanel::confirmClear() {
    auto* box = new QMessageBox(QMessageBox::Question, i18n_->tr(QStringLiteral("chatinfo.title")),
                                i18n_->tr(QStringLiteral("chat.clear_confirm")), QMessageBox::Yes | QMessageBox::No, this);
    QPointer<PrivateInfoPanel> self(this);
    QPointer<QMessageBox> guard(box);
    emit confirmationShown(box);
    // A receiver of the signal may have destroyed the panel or the box before the question starts.
    if (!self || !guard) return;
    const int answer = box->exec();
    // The panel closes with its chat on a logout, possibly while the question runs.
    if (!self) return;
    // The box is a child of the panel and would otherwise stay until the panel goes; if it is
    // already gone, deleting null does nothing.
    delete guard.data();
    if (answer == QMessageBox::Yes) emit clearHistoryRequested(convId_);
}

// Watches the rows made by linkRow and acts on the press, not the release. The second press of a
// double click arrives as a different event type, so a double click on a row activates it once.
bool PrivateInfoPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        activateRow(watched->objectName());
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

void PrivateInfoPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Only asks to be closed, as the close button does; hiding or deleting the panel is up to
        // the receiver.
        emit closeRequested();
        return;
    }
    QFrame::keyPressEvent(event);
}

}  // namespace pellumo::desktop
