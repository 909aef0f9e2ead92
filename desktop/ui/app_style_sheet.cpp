/*
 * Builds one Qt style sheet for the whole application from a theme palette. The builder turns the
 * palette's colours into text once, decides from lightness whether the chat, list and navigation
 * surfaces count as light, and passes both to three functions that append rules to one shared
 * string. Widgets are reached by object name and by dynamic properties such as mine, media or
 * state, so a renamed widget or property silently loses its look. Order is part of the result:
 * between selectors of equal weight the later rule wins, and a number of rules rely on coming
 * after a more general one. Hover, pressed and line shades are derived from the surface they lie
 * on, darker on a light surface and lighter on a dark one.
 */
#include "desktop/ui/app_style_sheet.h"

#include <QRegularExpression>

#include "desktop/ui/general_settings_values.h"

// The combo-box arrow image lives in this static library's resources.
static void initStyleSheetResources() { Q_INIT_RESOURCE(app_style_sheet); }

namespace pellumo::desktop {
namespace {

// The palette's colours as #rrggbb, computed once per build.
struct Names {
  // QColor::name() writes #rrggbb and drops the alpha channel, so a colour whose transparency
  // matters must be taken from the palette itself, as the emoji category icon is further down. The
  // call to brandText is fully qualified because the member of the same name hides the free
  // function inside this struct. A new colour needs both a member below and an initializer here,
  // kept in the same order.
  explicit Names(const ThemePalette& p)
      : brand(p.brand.name()), brandText(pellumo::desktop::brandText(p).name()), brandPressed(p.brandPressed.name()), brandLight(p.brandLight.name()),
        bgPage(p.bgPage.name()), bgCard(p.bgCard.name()), bgInput(p.bgInput.name()),
        textPrimary(p.textPrimary.name()), textSecondary(p.textSecondary.name()),
        textTertiary(p.textTertiary.name()), divider(p.divider.name()), bubbleMine(p.bubbleMine.name()),
        bubbleOther(p.bubbleOther.name()), danger(p.danger.name()), success(p.success.name()),
        warning(p.warning.name()), coin(p.coin.name()), navBarBg(p.navBarBg.name()),
        navIcon(p.navIcon.name()), listPaneBg(p.listPaneBg.name()), chatPaneBg(p.chatPaneBg.name()),
        emojiPanelBg(p.emojiPanelBg.name()), emojiPanelBorder(p.emojiPanelBorder.name()),
        emojiPanelFg(p.emojiPanelFg.name()), placeholderText(p.placeholderText.name()),
        headerDivider(p.headerDivider.name()), titleText(p.titleText.name()),
        composerBorder(p.composerBorder.name()), sendDisabledBg(p.sendDisabledBg.name()),
        sendDisabledText(p.sendDisabledText.name()), badge(p.badge.name()), mutedMark(p.mutedMark.name()),
        groupLine(p.groupLine.name()), favNewText(p.favNewText.name()), listToolIcon(p.listToolIcon.name()),
        chatToolIcon(p.chatToolIcon.name()) {}
  // Each string is ready to drop into a rule through arg(). None of them contains a percent sign,
  // so inserted text can never be mistaken for a further placeholder.
  QString brand, brandText, brandPressed, brandLight, bgPage, bgCard, bgInput, textPrimary, textSecondary,
      textTertiary, divider, bubbleMine, bubbleOther, danger, success, warning, coin, navBarBg, navIcon,
      listPaneBg, chatPaneBg, emojiPanelBg, emojiPanelBorder, emojiPanelFg, placeholderText,
      headerDivider, titleText, composerBorder, sendDisabledBg, sendDisabledText, badge, mutedMark,
      groupLine, favNewText, listToolIcon, chatToolIcon;
};

// Light or dark form of the variant rules, decided by one field's lightness.
struct Variants {
  // QColor::lightness() runs from 0 to 255, and the cut lies in the middle: a pane of #808080 has
  // lightness 128 and counts as light, one of #7F7F7F has 127 and counts as dark. The three
  // surfaces are judged separately, so a palette with a dark navigation bar beside a light chat
  // gets the fitting shades on each.
  explicit Variants(const ThemePalette& p)
      : lightChat(p.chatPaneBg.lightness() > 127),
        lightList(p.listPaneBg.lightness() > 127),
        lightNav(p.navBarBg.lightness() > 127) {}
  // Decides the menu colours and the shades derived from the chat pane, including those of the
  // settings rows, slider and buttons.
  bool lightChat;
  // Decides the hover shade of conversation rows and of the tool buttons above the list, which lie
  // on the list pane.
  bool lightList;
  // Decides the fill of the checked navigation button only.
  bool lightNav;
};

// The ink of a coin card's texts, and of its second lines (status, time): dark, since the coin
// colour is a light orange in both themes.
constexpr char kCoinInk[] = "#1A1A1A";
constexpr char kCoinSecondInk[] = "#3D2A10";

// The background of a settled (received, refunded, expired) coin card: the coin colour faded into
// the chat's background, opaque so that its text's contrast does not hang on what lies below.
QColor coinSettled(const ThemePalette& p) {
  // Share of the coin colour in the mix; the chat background supplies the remaining 0.3. As the
  // two weights add up to 1, each channel stays within the 0 to 1 range that fromRgbF accepts. A
  // coin channel of 1.0 over a chat channel of 0.5 gives 0.7 + 0.15 = 0.85.
  constexpr double kCoin = 0.7;
  const QColor& coin = p.coin;
  const QColor& chat = p.chatPaneBg;
  // The products are computed in double, so they are cast back to the float that Qt 6 takes here.
  // No alpha is passed, which leaves the result fully opaque.
  return QColor::fromRgbF(float(coin.redF() * kCoin + chat.redF() * (1 - kCoin)), float(coin.greenF() * kCoin + chat.greenF() * (1 - kCoin)),
                          float(coin.blueF() * kCoin + chat.blueF() * (1 - kCoin)));
}

// Writes a colour with an alpha of its own choosing, from 0 to 255, and ignores any alpha the
// colour already has. An alpha of 115 is about 45 percent opaque.
QString compactRgba(const QColor& c, int alpha) {
  return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

// Standard widgets, menus, main window, conversation list, chat frame, navigation, login, voice bar.
void appendMainWindowRules(QString& s, const ThemePalette& p, const Names& n, const Variants& v) {
  // The flags are copied into locals so that the long conditional arguments below stay readable.
  const bool lightChat = v.lightChat;
  const bool lightList = v.lightList;
  const bool lightNav = v.lightNav;
  // A dialog's buttons carry their words only, whatever icons the desktop's theme would add.
  s += QStringLiteral("QWidget { color: %1; dialogbuttonbox-buttons-have-icons: 0; font-size: 14px; }\n")
           .arg(n.textPrimary);
  s += QStringLiteral("QWidget#mergedHeaderDivider { background-color: %1; }\n")
           .arg(n.headerDivider);
  s += QStringLiteral("QLabel#mergedTitle { font-size: 16px; font-weight: 600; padding: 0; }\n");
  s += QStringLiteral("QDialog#mergedDialog, QDialog#mergedDialog QListWidget { background-color: %1; border: none; }\n")
           .arg(n.chatPaneBg);
  s += QStringLiteral("QDialog#mergedDialog QListWidget { color: %1; }\n")
           .arg(n.titleText);
  // The four-argument arg() fills all placeholders in one pass, so the order of the arguments must
  // follow the numbers in the text: background, text, border, selection.
  s += QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 6px; padding: 4px 8px; selection-background-color: %4; }\n")
           .arg(n.bgCard, n.textPrimary, n.divider, n.brand);
  // Only the border's colour changes on focus. Its width stays at 1px, so the text inside does not
  // jump when the field gains or loses focus.
  s += QStringLiteral("QLineEdit:focus { border-color: %1; }\n")
           .arg(n.brand);
  s += QStringLiteral("QSpinBox { background: %1; color: %2; border: 1px solid %3; border-radius: 6px; padding: 4px 12px; selection-background-color: %4; }\n")
           .arg(n.bgCard, n.textPrimary, n.divider, n.brand);
  s += QStringLiteral("QSpinBox:focus { border-color: %1; }\n")
           .arg(n.brand);
  // With both step buttons at zero width the box looks like a plain field; the value is still
  // changed by typing, by the arrow keys or by the wheel.
  s += QStringLiteral("QSpinBox::up-button, QSpinBox::down-button { width: 0; border: none; }\n");
  // A light chat pane gets fixed greys for the menu, a dark one takes the palette's card and
  // divider colours. The explicit QString around the joined border text gives both arms of the
  // conditional the same type even where Qt's string builder makes the plus operator return a type
  // of its own.
  s += QStringLiteral("QMenu { background: %1; color: %2; border: %3; padding: 4px 0; min-width: 162px; }\n")
           .arg((lightChat ? QStringLiteral("#F7F7F7") : n.bgCard), n.textPrimary, (lightChat ? QStringLiteral("1px solid #DDDDDD") : QString(QStringLiteral("1px solid ") + n.divider)));
  // A selector in square brackets compares a dynamic property with the text given. Qt matches it
  // when the widget is polished, so code that changes such a property on a visible widget has to
  // have the widget polished again before the new look shows.
  s += QStringLiteral("#messageMenu, QMenu[captureDropdown=\"true\"] { color: %1; }\n")
           .arg((lightChat ? n.titleText : n.textPrimary));
  s += QStringLiteral("#messageMenu { border-radius: 6px; icon-size: 16px; min-width: 160px; padding: 3px 0; }\n");
  s += QStringLiteral("#messageMenu::separator { margin: 5px 12px; }\n");
  s += QStringLiteral("QMenu[captureDropdown=\"true\"] { border-radius: 6px; min-width: 160px; padding-bottom: 6px; }\n");
  s += QStringLiteral("QMenu[captureDropdown=\"true\"]::separator { margin-left: 12px; margin-right: 12px; }\n");
  s += QStringLiteral("QMenu[captureDropdown=\"true\"]::item { padding-left: -7px; padding-bottom: 9px; }\n");
  s += QStringLiteral("QMenu[captureDropdown=\"true\"]::indicator { subcontrol-position: right center; right: 8px; }\n");
  s += QStringLiteral("#roundMenu { border-radius: 8px; }\n");
  s += QStringLiteral("#roundMenu[conversationMenu=\"true\"] { min-width: 208px; padding: 2px 0; }\n");
  s += QStringLiteral("#roundMenu[conversationMenu=\"true\"]::item { padding-top: 6px; padding-bottom: 6px; }\n");
  // An id outweighs a type name, so this left padding holds although the general QMenu::item rule
  // follows later. The two are merged side by side: that rule's 8px 16px 8px 37px becomes 8px 16px
  // 8px 16px for this menu.
  s += QStringLiteral("#messageMenu::item { padding-left: 16px; }\n");
  s += QStringLiteral("#messageMenu::icon { padding-left: 23px; }\n");
  // In the light form the border has the same colour as the background. It cannot be seen, but it
  // keeps the menu's size equal to the dark form, where the border is visible.
  s += QStringLiteral("#plusMenu { border-radius: 8px; icon-size: 18px; min-width: 112px; padding: 4px 0; background: %1; border: %2; }\n")
           .arg((lightChat ? n.chatPaneBg : n.bgCard), (lightChat ? QString(QStringLiteral("1px solid ") + n.chatPaneBg) : QString(QStringLiteral("1px solid ") + n.divider)));
  s += QStringLiteral("#plusMenu, #plusMenu::item { font-size: 14px; }\n");
  s += QStringLiteral("#plusMenu { color: %1; }\n")
           .arg((lightChat ? n.titleText : n.textPrimary));
  s += QStringLiteral("#plusMenu::item { padding: 9px 6px 10px 19px; margin: 0 4px; border-radius: 6px; }\n");
  s += QStringLiteral("#plusMenu::icon { padding-left: 22px; }\n");
  // The wide left padding of 37px leaves a column for the icon, which the next rule moves 15px in.
  // Menus that want a narrower column override both by their object name.
  s += QStringLiteral("QMenu::item { padding: 8px 16px 8px 37px; }\n");
  s += QStringLiteral("QMenu::icon { padding-left: 15px; }\n");
  s += QStringLiteral("QMenu::item:selected { background: %1; }\n")
           .arg((lightChat ? QStringLiteral("#E9E9E9") : n.bgInput));
  s += QStringLiteral("QMenu::item:disabled { color: %1; }\n")
           .arg(n.textTertiary);
  s += QStringLiteral("QMenu::separator { height: 1px; background: %1; margin: 4px 13px; }\n")
           .arg((lightChat ? QStringLiteral("#EFEFEF") : n.divider));
  // The :!flat condition leaves flat buttons to the style's own drawing. A button styled by its
  // object name outranks this rule and its hover and pressed forms as well, because an id weighs
  // more than any number of states used here. Such a button therefore shows no hover change unless
  // it has a hover rule of its own.
  s += QStringLiteral("QPushButton:!flat { background: %1; color: %2; border: 1px solid %3; border-radius: 6px; padding: 4px 16px; }\n")
           .arg(n.bgCard, n.textPrimary, n.divider);
  s += QStringLiteral("QPushButton:!flat:hover { background: %1; }\n")
           .arg(n.bgInput);
  // A pressed button is normally hovered too. Both rules weigh the same, so this one must stay
  // after the hover rule for the pressed colour to show.
  s += QStringLiteral("QPushButton:!flat:pressed { background: %1; }\n")
           .arg(n.divider);
  s += QStringLiteral("QPushButton:!flat:disabled { color: %1; }\n")
           .arg(n.textTertiary);
  s += QStringLiteral("QToolTip { background: %1; color: %2; border: 1px solid %3; }\n")
           .arg(n.bgCard, n.textPrimary, n.divider);
  s += QStringLiteral("QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }\n");
  s += QStringLiteral("QScrollBar:horizontal { background: transparent; height: 8px; margin: 0; }\n");
  // The one rule serves both directions: min-height keeps a vertical handle at least 24px long and
  // min-width does the same for a horizontal one, so it can still be grabbed in a very long list.
  // The radius of 4px is half the bar's 8px, which rounds the ends fully.
  s += QStringLiteral("QScrollBar::handle { background: %1; border-radius: 4px; min-height: 24px; min-width: 24px; }\n")
           .arg(n.divider);
  s += QStringLiteral("QScrollBar::handle:hover { background: %1; }\n")
           .arg(n.textTertiary);
  // Removes the arrow buttons at both ends, so the handle can travel the full length of the bar.
  s += QStringLiteral("QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }\n");
  s += QStringLiteral("QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }\n");
  s += QStringLiteral("#navBar, #mainCentral { background: %1; }\n")
           .arg(n.navBarBg);
  s += QStringLiteral("#navAvatar { background: %1; color: white; border-radius: 6px; font-size: 16px; font-weight: 600; }\n")
           .arg(n.brand);
  // The files tab's side list reads like the other side lists. The lists mark their current row
  // themselves: no dotted focus frame around it.
  s += QStringLiteral("#conversationList, #filesSide { background: %1; border: none; outline: 0; }\n")
           .arg(n.listPaneBg);
  s += QStringLiteral("#conversationList::item, #filesSide::item { padding: 8px 12px; border-bottom: 1px solid %1; }\n")
           .arg(n.divider);
  s += QStringLiteral("#filesSide::item:selected { background: %1; color: %2; }\n")
           .arg(n.brandLight, n.textPrimary);
  s += QStringLiteral("#meQrButton { border: none; background: transparent; color: %1; padding: 0; }\n")
           .arg(n.textSecondary);
  s += QStringLiteral("#meQrButton:hover { color: %1; }\n")
           .arg(n.textPrimary);
  s += QStringLiteral("#groupQrcodeButton { color: %1; text-align: center; }\n")
           .arg(n.textSecondary);
  s += QStringLiteral("#conversationList[groupedMenu=\"true\"] { background: %1; }\n")
           .arg(n.listPaneBg);
  // Rows of a grouped menu draw no background in any state. Naming the property makes this weigh
  // more than the plain ::item:selected rule further down, which would otherwise colour the chosen
  // row.
  s += QStringLiteral("#conversationList[groupedMenu=\"true\"]::item, #conversationList[groupedMenu=\"true\"]::item:hover, #conversationList[groupedMenu=\"true\"]::item:selected { background: transparent; border: none; padding: 8px 20px; }\n");
  s += QStringLiteral("#conversationList[compact=\"true\"]::item { padding: 4px 12px; }\n");
  s += QStringLiteral("#conversationList[avatarBadges=\"true\"]::item { padding: 0 12px; }\n");
  // The three properties compact, avatarBadges and flatItems weigh the same. On a list that
  // carries more than one, the last rule in the text decides the padding, so flatItems wins with
  // 0.
  s += QStringLiteral("#conversationList[flatItems=\"true\"]::item { padding: 0; border: none; }\n");
  s += QStringLiteral("#conversationList::item:selected { background: %1; color: %2; }\n")
           .arg(n.brandLight, n.textPrimary);
  s += QStringLiteral("#conversationList[chatList=\"true\"]::item { border-bottom: none; }\n");
  // darker(104) divides the colour's HSV value by 1.04 and lighter(122) multiplies it by 1.22: a
  // value of 208 becomes 200, and one of 50 becomes 61. The dark form needs the larger step to be
  // noticed, and a pure black pane would stay black, since any multiple of 0 is 0.
  s += QStringLiteral("#conversationList[chatList=\"true\"]::item:hover { background: %1; }\n")
           .arg((lightList ? p.listPaneBg.darker(104).name() : p.listPaneBg.lighter(122).name()));
  // Must follow the hover rule. A row that is both chosen and under the pointer matches the two
  // with equal weight, and the later one keeps it in the brand colour.
  s += QStringLiteral("#conversationList[chatList=\"true\"]::item:selected { background: %1; color: white; }\n")
           .arg(n.brand);
  // The list's own ::item:selected state does not reach the labels placed on a row, so the row
  // widget repeats it as its selected property. That property has to be kept in step with the
  // list's selection, or the texts keep their normal colours on the brand fill.
  s += QStringLiteral("#convRow[selected=\"true\"] #convTitle, #convRow[selected=\"true\"] #convMention { color: white; }\n");
  // The send state turns white only while it is sending. A failed one on a chosen row keeps the
  // danger colour of the rule further down, so the failure still stands out.
  s += QStringLiteral("#convRow[selected=\"true\"] #convTime, #convRow[selected=\"true\"] #convPreview, #convRow[selected=\"true\"] #convMuted, #convRow[selected=\"true\"] #convSendState[state=\"sending\"] { color: white; }\n");
  // Swaps the avatar's two colours on a chosen row, because a brand-coloured tile would disappear
  // into the brand-coloured row. Two object names make it outweigh the plain avatar rule that
  // follows.
  s += QStringLiteral("#convRow[selected=\"true\"] #convAvatar { background: white; color: %1; }\n")
           .arg(n.brand);
  s += QStringLiteral("#convAvatar { background: %1; color: white; border-radius: 6px; font-size: 16px; }\n")
           .arg(n.brand);
  s += QStringLiteral("#convTitle { font-size: 14px; }\n");
  s += QStringLiteral("#convTime { color: %1; font-size: 12px; }\n")
           .arg(n.textTertiary);
  s += QStringLiteral("#convPreview { color: %1; font-size: 12px; }\n")
           .arg(n.textSecondary);
  s += QStringLiteral("#convMention { color: %1; font-size: 12px; }\n")
           .arg(n.danger);
  s += QStringLiteral("#convBadge { background: %1; color: white; border-radius: 8px; min-width: 16px; padding: 0 4px; font-size: 10px; }\n")
           .arg(n.badge);
  // Minimum width counts the content without its padding. Inside a row the badge is thus at least
  // 8 + 4 + 4 = 16px wide, exactly twice its 8px radius, so a single digit sits in a circle;
  // elsewhere the same sum gives at least 16 + 4 + 4 = 24px.
  s += QStringLiteral("#convRow #convBadge, #newFriendsRow #convBadge { min-width: 8px; }\n");
  // Equal minimum and maximum sizes fix the dot at 8 by 8px, and the radius of half that makes it
  // round.
  s += QStringLiteral("#convDot { background: %1; border-radius: 4px; min-width: 8px; max-width: 8px; min-height: 8px; max-height: 8px; }\n")
           .arg(n.badge);
  s += QStringLiteral("#convMuted { color: %1; font-size: 10px; }\n")
           .arg(n.mutedMark);
  s += QStringLiteral("#convSendState { color: %1; }\n")
           .arg(n.textTertiary);
  s += QStringLiteral("#convSendState[state=\"failed\"] { color: %1; }\n")
           .arg(n.danger);
  // A page that stands in the main window's pane by itself (pageSurface) draws the pane's colour
  // behind its cards, as the chat area does, not the window's.
  s += QStringLiteral("#chatArea, #chatWindow, QWidget[pageSurface=\"true\"] { background: %1; }\n")
           .arg(n.chatPaneBg);
  // Uses fixed colours in both themes: black at 180 of 255, about 71 percent, under white text.
  // The toast thus looks alike over any chat.
  s += QStringLiteral("#chatToast { background: rgba(0, 0, 0, 180); color: white; font-size: 14px; padding: 12px 16px; border-radius: 8px; }\n");
  s += QStringLiteral("#chatPanel { background: %1; }\n")
           .arg(n.chatPaneBg);
  s += QStringLiteral("#chatHeaderDivider { background: %1; }\n")
           .arg(n.headerDivider);
  // Sets the title's colour only for a label inside the chat panel; the next rule gives its font
  // and padding wherever the name is used.
  s += QStringLiteral("#chatPanel QLabel#chatTitle { color: %1; }\n")
           .arg(n.titleText);
  s += QStringLiteral("#chatTitle { font-size: 14px; font-weight: 600; padding: 12px 0; }\n");
  s += QStringLiteral("#placeholder { color: %1; font-size: 16px; }\n")
           .arg(n.textTertiary);
  // The qproperty- prefix writes a Qt property of the widget rather than a style value, so the
  // widget must declare logoColor. Qt applies such a value when the widget is polished, not on
  // every state change. The light form darkens the pane a little; the dark form lays the faint
  // text colour on it at 115 of 255.
  s += QStringLiteral("#contactEmptyHint { qproperty-logoColor: %1; }\n")
           .arg((lightChat ? p.chatPaneBg.darker(111).name() : compactRgba(p.textTertiary, 115)));
  s += QStringLiteral("#navButton { border: none; border-radius: 8px; padding: 6px 0; margin: 0 6px; font-size: 20px; color: %1; background: transparent; }\n")
           .arg(n.navIcon);
  s += QStringLiteral("#navButton:hover { background: rgba(0, 0, 0, 12); }\n");
  // Stands after the hover rule on purpose: the checked button keeps its stronger fill while the
  // pointer is on it, because the two weigh the same.
  s += QStringLiteral("#navButton:checked { background: %1; }\n")
           .arg((lightNav ? p.navBarBg.darker(106).name() : p.navBarBg.lighter(128).name()));
  s += QStringLiteral("#loginPage { background: %1; }\n")
           .arg(n.bgCard);
  s += QStringLiteral("#loginTitle { font-size: 17px; font-weight: 600; }\n");
  s += QStringLiteral("#loginStatus { color: %1; }\n")
           .arg(n.textSecondary);
  s += QStringLiteral("#loginNotice { color: %1; }\n")
           .arg(n.danger);
  s += QStringLiteral("#voiceRecordBar { background: %1; }\n")
           .arg(n.bgCard);
  s += QStringLiteral("#voiceDot { color: %1; }\n")
           .arg(n.danger);
}

// Message list, message rows, chat font sizes and the bars around the chat.
void appendChatRules(QString& s, const ThemePalette& p, const Names& n, const Variants& v) {
  // Of the three surface flags only the chat's is needed here, since these rows and bars lie on
  // the chat pane.
  const bool lightChat = v.lightChat;
  s += QStringLiteral("#messageList, #messageContent { background: %1; }\n")
           .arg(n.chatPaneBg);
  // When the list has a background of its own, only the content widget becomes transparent, so
  // that what the list paints beneath can show through the gaps between messages.
  s += QStringLiteral("#messageList[hasBackground=\"true\"] #messageContent { background: transparent; }\n");
  s += QStringLiteral("#bubble { border-radius: 6px; }\n");
  s += QStringLiteral("#bubble[mine=\"true\"] { background: %1; }\n")
           .arg(n.bubbleMine);
  s += QStringLiteral("#bubble[mine=\"false\"] { background: %1; }\n")
           .arg(n.bubbleOther);
  // Every label inside an own bubble becomes white, as it lies on the fill of bubbleMine. Own
  // messages with another fill, such as links and files, must therefore set their text colours
  // back, which the longer selectors below do.
  s += QStringLiteral("#bubble[mine=\"true\"] QLabel { color: white; }\n");
  // Marks selected text with a veil of white at 90 of 255, about 35 percent, because the normal
  // selection colour could be hard to tell from the bubble itself.
  s += QStringLiteral("#bubble[mine=\"true\"] #msgText { selection-background-color: rgba(255, 255, 255, 90); selection-color: white; }\n");
  s += QStringLiteral("#msgAvatar { background: %1; color: %2; border-radius: 4px; font-size: 14px; font-weight: 600; }\n")
           .arg(n.brandLight, n.brandText);
  s += QStringLiteral("#messageRow #msgAvatar { border-radius: 6px; }\n");
  // The tail is a separate widget that receives the bubble's fill as its text colour. The two have
  // to agree: a kind of message that gets another fill and shows a tail needs a matching tail
  // rule, as link, file and coin messages have.
  s += QStringLiteral("#bubbleTail[mine=\"true\"] { color: %1; }\n")
           .arg(n.bubbleMine);
  s += QStringLiteral("#bubbleTail[mine=\"false\"] { color: %1; }\n")
           .arg(n.bubbleOther);
  s += QStringLiteral("#msgState { color: %1; font-size: 10px; }\n")
           .arg(n.textTertiary);
  s += QStringLiteral("#msgState[state=\"read\"] { color: %1; }\n")
           .arg(n.success);
  // Turns the state text into a round mark: 16 by 16px with a radius of 8px, the sign centred
  // through the label's alignment property.
  s += QStringLiteral("#msgState[state=\"failed\"] { color: white; background: %1; border-radius: 8px; min-width: 16px; max-width: 16px; min-height: 16px; max-height: 16px; font-size: 12px; font-weight: 700; qproperty-alignment: AlignCenter; }\n")
           .arg(n.danger);
  // Fallback size for message text. The rules made in the loop below name the list and its
  // chatFont property, so they outweigh this one whenever the property matches a known size name.
  s += QStringLiteral("#msgText { font-size: 16px; }\n");
  s += QStringLiteral("#msgReactions { font-size: 12px; color: %1; padding-top: 2px; }\n")
           .arg(n.textSecondary);
  s += QStringLiteral("#msgReactions[mine=\"true\"] { color: %1; }\n")
           .arg(n.brandText);
  s += QStringLiteral("#msgTranscript { background: %1; color: %2; border-radius: 6px; padding: 8px 12px; font-size: 16px; }\n")
           .arg(n.bubbleOther, n.textPrimary);
  s += QStringLiteral("#msgTranscript[hint=\"true\"] { color: %1; }\n")
           .arg(n.textSecondary);
  // An own link is drawn on the fill of a received message. The two properties together weigh more
  // than mine alone, so the fill holds whatever the order; tail, text and small notes follow in
  // the next rules and have to change with it.
  s += QStringLiteral("#bubble[mine=\"true\"][media=\"link\"] { background: %1; }\n")
           .arg(n.bubbleOther);
  s += QStringLiteral("#bubbleTail[mine=\"true\"][media=\"link\"] { color: %1; }\n")
           .arg(n.bubbleOther);
  s += QStringLiteral("#bubble[mine=\"true\"][media=\"link\"] #msgText { color: %1; }\n")
           .arg(n.textPrimary);
  s += QStringLiteral("#bubble[media=\"link\"] #msgFileInfo, #bubble[mine=\"true\"][media=\"link\"] #msgFileInfo, #bubble[mine=\"true\"][media=\"link\"] #msgMeta { color: %1; }\n")
           .arg(n.textSecondary);
  // Keeps the transcript 6px in on the side of the tail, so that its edge lines up with the body
  // of the bubble and not with the tip of the tail.
  s += QStringLiteral("#msgTranscript[tailSide=\"right\"] { margin-right: 6px; }\n");
  s += QStringLiteral("#msgTranscript[tailSide=\"left\"] { margin-left: 6px; }\n");
  s += QStringLiteral("#momentCard { background: %1; border-radius: 12px; }\n")
           .arg(n.bgCard);
  s += QStringLiteral("#momentName { color: %1; font-weight: 600; }\n")
           .arg(n.brandText);
  s += QStringLiteral("#momentText { font-size: 16px; color: %1; background: transparent; border: none; }\n")
           .arg(n.textPrimary);
  s += QStringLiteral("#momentTime { color: %1; font-size: 12px; }\n")
           .arg(n.textTertiary);
  s += QStringLiteral("#momentLikes { background: %1; color: %2; text-align: left; padding: 4px 8px; border: none; border-radius: 0; font-size: 14px; }\n")
           .arg(n.bgInput, n.textPrimary);
  s += QStringLiteral("#momentComments { background: %1; color: %2; font-size: 14px; }\n")
           .arg(n.bgInput, n.textPrimary);
  s += QStringLiteral("#momentLikesRow { background: %1; }\n")
           .arg(n.bgInput);
  s += QStringLiteral("#momentThumb { background: %1; border: none; border-radius: 4px; font-size: 22px; }\n")
           .arg(n.divider);
  s += QStringLiteral("#msgComments, #msgDiscuss { font-size: 12px; color: %1; padding-top: 2px; }\n")
           .arg(n.brandText);
  // Writes two rules for each size name the settings know, so a size added there needs no change
  // here. The name goes between quotes in the selector and must therefore contain no quote itself,
  // and it has to equal the text that is set as chatFont on the list and on the input field.
  for (const QString& name : chatFontSizeNames()) {
    const QString px = QString::number(chatFontPixelSize(name));
    s += QStringLiteral("#messageList[chatFont=\"%1\"] #msgText { font-size: %2px; }\n").arg(name, px);
    // The input field's later rule sets no font size, and this one would outweigh it in any case,
    // so what is typed has the same size as the messages.
    s += QStringLiteral("#chatInput[chatFont=\"%1\"] { font-size: %2px; }\n").arg(name, px);
  }
  s += QStringLiteral("#msgQuote { color: %1; background: %2; border-left: 3px solid %3; border-radius: 4px; padding: 2px 8px; font-size: 12px; }\n")
           .arg(n.textSecondary, n.bgInput, n.brand);
  // On an own bubble the quote's background becomes white at 46 of 255, about 18 percent, and its
  // bar white. Only the bar's colour is replaced; its 3px width comes from the general rule.
  s += QStringLiteral("#bubble[mine=\"true\"] #msgQuote { background: rgba(255, 255, 255, 46); border-left-color: white; }\n");
  s += QStringLiteral("#bubble[flash=\"true\"] { border: 2px solid %1; }\n")
           .arg(n.warning);
  s += QStringLiteral("#msgSender { color: %1; font-size: 12px; }\n")
           .arg(n.textSecondary);
  s += QStringLiteral("#msgUnplayed { background: %1; border-radius: 4px; }\n")
           .arg(n.danger);
  s += QStringLiteral("#msgRecallNote { color: %1; font-size: 12px; }\n")
           .arg(n.textSecondary);
  s += QStringLiteral("#msgReedit { color: %1; font-size: 12px; border: none; padding: 0; }\n")
           .arg(n.brandText);
  s += QStringLiteral("#timeDivider { color: %1; font-size: 12px; }\n")
           .arg(n.textSecondary);
  s += QStringLiteral("#msgMeta { font-size: 10px; color: %1; }\n")
           .arg(n.textTertiary);
  s += QStringLiteral("#msgTime, #msgTimeMark { font-size: 10px; color: %1; background: transparent; }\n")
           .arg(n.textTertiary);
  s += QStringLiteral("#msgTimeBox { background: transparent; }\n");
  s += QStringLiteral("#msgImage[placeholder=\"true\"] { background: %1; border-radius: 6px; color: %2; font-size: 12px; padding: 8px; }\n")
           .arg(n.divider, n.textSecondary);
  // A property in brackets without a value matches whenever it is set, true or false alike. Here
  // it mainly adds weight: with mine and media both named, the rule outranks those that colour the
  // labels of own bubbles, so the preview reads the same on both sides.
  s += QStringLiteral("#msgFileInfo, #bubble[mine][media=\"merged\"] #msgMergedPreview { color: %1; font-size: 12px; }\n")
           .arg(n.textSecondary);
  s += QStringLiteral("#bubble[mine=\"true\"] #msgFileInfo { color: rgba(255, 255, 255, 180); }\n");
  // Weighs exactly as much as the rule for own bubbles, so it works only because it stands later
  // in the text. Moved above that rule, own merged messages would get the normal own fill. The
  // transparent image bubble below depends on its place in the same way.
  s += QStringLiteral("#bubble[media=\"merged\"] { background: %1; }\n")
           .arg(n.listPaneBg);
  s += QStringLiteral("#bubble[media=\"merged\"] #msgText { color: %1; }\n")
           .arg(n.titleText);
  s += QStringLiteral("#bubble[mine][media=\"merged\"] #msgFileInfo { color: %1; }\n")
           .arg(n.textSecondary);
  s += QStringLiteral("#bubble[media=\"image\"] { background: transparent; }\n");
  // Own files lie on the list pane's colour instead of the normal own fill. Tail, name and small
  // notes are given matching colours in the rules that follow, since the general ones would leave
  // them white.
  s += QStringLiteral("#bubble[mine=\"true\"][media=\"file\"] { background: %1; }\n")
           .arg(n.listPaneBg);
  s += QStringLiteral("#bubbleTail[mine=\"true\"][media=\"file\"] { color: %1; }\n")
           .arg(n.listPaneBg);
  s += QStringLiteral("#bubble[mine=\"true\"][media=\"file\"] #msgText { color: %1; }\n")
           .arg(n.textPrimary);
  s += QStringLiteral("#bubble[mine=\"true\"][media=\"file\"] #msgFileInfo, #bubble[mine=\"true\"][media=\"file\"] #msgMeta { color: %1; }\n")
           .arg(n.textTertiary);
  s += QStringLiteral("#bubble[media=\"image\"] #msgMeta { color: %1; }\n")
           .arg(n.textTertiary);
  // On the brand's fill only white reads at 4.5:1; a paler white does not.
  s += QStringLiteral("#bubble[mine=\"true\"] #msgMeta { color: white; }\n");
  // Time and delivery mark follow the white of the bubble's other small text. The read mark gets a
  // line of its own just below, so that a rule for read marks on other bubbles has a counterpart
  // to outweigh.
  s += QStringLiteral("#bubble[mine=\"true\"] #msgTime, #bubble[mine=\"true\"] #msgTimeMark { color: white; }\n");
  s += QStringLiteral("#bubble[mine=\"true\"] #msgTimeMark[state=\"read\"] { color: white; }\n");
  // Sets time and mark back to the faint text colour on own files and links and on merged
  // messages, whose fills differ from the normal own one. Naming media as well as mine outweighs
  // the white above. Merged messages use the bare mine property and so are covered on both sides.
  s += QStringLiteral("#bubble[mine=\"true\"][media=\"file\"] #msgTime, #bubble[mine=\"true\"][media=\"file\"] #msgTimeMark, #bubble[mine=\"true\"][media=\"link\"] #msgTime, #bubble[mine=\"true\"][media=\"link\"] #msgTimeMark, #bubble[mine][media=\"merged\"] #msgTime, #bubble[mine][media=\"merged\"] #msgTimeMark { color: %1; }\n")
           .arg(n.textTertiary);
  // One property more than the rule above lets a read mark show the brand's text colour on these
  // bubbles, where a colour other than the time's can tell read from merely sent.
  s += QStringLiteral("#bubble[mine=\"true\"][media=\"file\"] #msgTimeMark[state=\"read\"], #bubble[mine=\"true\"][media=\"link\"] #msgTimeMark[state=\"read\"], #bubble[mine][media=\"merged\"] #msgTimeMark[state=\"read\"] { color: %1; }\n")
           .arg(n.brandText);
  // For a time laid over a picture: white text on black at 115 of 255, about 45 percent, reads on
  // bright and dark pictures alike without knowing the picture.
  s += QStringLiteral("#msgTimeBox[overlay=\"true\"] { background: rgba(0, 0, 0, 115); border-radius: 8px; }\n");
  s += QStringLiteral("#msgTimeBox[overlay=\"true\"] #msgTime, #msgTimeBox[overlay=\"true\"] #msgTimeMark { color: white; }\n");
  // Equal in weight to the white rule for the small text of own bubbles, and placed after it, so
  // that a read or failed state shows its own colour there.
  s += QStringLiteral("#bubble #msgMeta[state=\"read\"] { color: %1; }\n")
           .arg(n.success);
  s += QStringLiteral("#bubble #msgMeta[state=\"failed\"] { color: %1; font-weight: 600; }\n")
           .arg(n.danger);
  s += QStringLiteral("#unseenButton, #unreadJumpButton { background: %1; color: %2; border: 1px solid %3; border-radius: 8px; padding: 4px 12px; }\n")
           .arg(n.bgCard, n.brandText, n.divider);
  // Refines the rule shared with the other jump button and must come after it, since one object
  // name weighs the same in both. The padding goes away and the corners become much rounder, while
  // the colours stay shared.
  s += QStringLiteral("#unseenButton { padding: 0; border-radius: 20px; }\n");
  // The height is fixed at 18px and the radius is half of it, so the badge is round at the ends
  // and grows only sideways with longer numbers; the navigation badge does the same with 16 and 8.
  s += QStringLiteral("#unseenBadge { background: %1; color: white; border-radius: 9px; font-size: 11px; padding: 0 5px; min-height: 18px; max-height: 18px; }\n")
           .arg(n.badge);
  s += QStringLiteral("#navBadge { background: %1; color: white; border-radius: 8px; font-size: 11px; padding: 0 4px; min-height: 16px; max-height: 16px; }\n")
           .arg(n.badge);
  s += QStringLiteral("#historyTab { border: none; background: transparent; color: %1; padding: 4px 8px; }\n")
           .arg(n.textSecondary);
  s += QStringLiteral("#historyTab:checked { color: %1; font-weight: 600; }\n")
           .arg(n.brandText);
  s += QStringLiteral("#historyBar { color: %1; font-size: 12px; border: none; padding: 4px; background: %2; }\n")
           .arg(n.textSecondary, n.chatPaneBg);
  // The banner colours are passed as QColor because the translucent form is derived from the
  // channels. This base rule is the look of a banner without a known level; warn and critical
  // outweigh it by naming the property.
  s += QStringLiteral("#remoteBanner { background: %1; border-radius: 8px; }\n")
           .arg(translucentRgba(p.brand));
  s += QStringLiteral("#remoteBanner[level=\"warn\"] { background: %1; }\n")
           .arg(translucentRgba(p.warning));
  s += QStringLiteral("#remoteBanner[level=\"critical\"] { background: %1; }\n")
           .arg(translucentRgba(p.danger));
  s += QStringLiteral("#remoteBannerText { color: %1; font-size: 12px; background: transparent; }\n")
           .arg(n.textPrimary);
  s += QStringLiteral("#remoteBannerClose { color: %1; font-size: 14px; border: none; background: transparent; }\n")
           .arg(n.textSecondary);
  s += QStringLiteral("#connNotice { background: %1; color: %2; font-size: 12px; }\n")
           .arg(translucentRgba(p.danger), n.textPrimary);
  s += QStringLiteral("#pinBar { background: %1; border-bottom: 1px solid %2; }\n")
           .arg(n.bgCard, n.divider);
  s += QStringLiteral("#pinBarText { color: %1; font-size: 14px; }\n")
           .arg(n.textSecondary);
  // Hides the small arrow Qt adds to a button that has a menu, and takes back the room it would
  // occupy.
  s += QStringLiteral("#pinBarList::menu-indicator { image: none; width: 0px; }\n");
  s += QStringLiteral("#pinBarList { color: %1; font-size: 12px; border: none; }\n")
           .arg(n.brandText);
  s += QStringLiteral("#noticeBar { background: %1; border-bottom: 1px solid %2; }\n")
           .arg(n.bgCard, n.divider);
  s += QStringLiteral("#noticeBarTitle { color: %1; font-size: 14px; }\n")
           .arg(n.brandText);
  s += QStringLiteral("#noticeBarText, #noticeBarFull, #noticeBarArrow { color: %1; font-size: 14px; }\n")
           .arg(n.textSecondary);
  s += QStringLiteral("QPushButton#linkButton { color: %1; background: transparent; border: none; padding: 0px; font-size: 12px; }\n")
           .arg(n.brandText);
  s += QStringLiteral("QPushButton#loginLanguageButton { color: %1; background: transparent; border: none; padding: 4px 6px; font-size: 14px; }\n")
           .arg(n.textSecondary);
  s += QStringLiteral("QPushButton#loginLanguageButton:hover { color: %1; }\n")
           .arg(n.brandText);
  // The transparent 2px line under an unchecked tab reserves the place of the coloured one, so the
  // row does not jump when a tab is checked.
  s += QStringLiteral("QPushButton#registerTab { color: %1; background: transparent; border: none; border-bottom: 2px solid transparent; padding: 4px; font-size: 12px; }\n")
           .arg(n.textSecondary);
  // One argument fills both places marked %1, which keeps the text and its underline in the same
  // colour.
  s += QStringLiteral("QPushButton#registerTab:checked { color: %1; border-bottom-color: %1; font-weight: bold; }\n")
           .arg(n.brandText);
  s += QStringLiteral("QPushButton#regionButton { background: %1; color: %2; border: 1px solid %3; border-radius: 6px; padding: 4px 8px; }\n")
           .arg(n.bgCard, n.textPrimary, n.divider);
  s += QStringLiteral("QPushButton#regionButton::menu-indicator { image: none; width: 0px; }\n");
  s += QStringLiteral("QToolButton#registerAvatar { background: %1; color: %2; border: 1px dashed %3; border-radius: 20px; font-size: 17px; }\n")
           .arg(n.bgCard, n.textSecondary, n.divider);
  s += QStringLiteral("QToolButton#registerAvatar:hover { border-color: %1; }\n")
           .arg(n.brand);
  s += QStringLiteral("#groupCallBar { background: %1; border-bottom: 1px solid %2; }\n")
           .arg(n.bgCard, n.divider);
  s += QStringLiteral("#groupCallBarText { color: %1; font-size: 14px; }\n")
           .arg(n.brandText);
  s += QStringLiteral("#groupCallBarJoin { color: white; background: %1; border: none; border-radius: 4px; padding: 4px 12px; font-size: 12px; }\n")
           .arg(n.brand);
  s += QStringLiteral("#messageRow[checked=\"true\"] { background: %1; }\n")
           .arg((lightChat ? QStringLiteral("#E6E6E6") : QStringLiteral("#2C2C2D")));
  // This bar, the blocking bar and the composer card share the same background, border and radius.
  // A change to one of the three should be made to all, or the bottom of the chat changes its
  // frame as they replace one another.
  s += QStringLiteral("#selectionBar { background: %1; border: 1px solid %2; border-radius: 8px; }\n")
           .arg(n.chatPaneBg, n.composerBorder);
  s += QStringLiteral("#selectionCancel { background: transparent; border: none; }\n");
  s += QStringLiteral("#sendBlockBar { background: %1; border: 1px solid %2; border-radius: 8px; color: %3; padding: 0 16px; }\n")
           .arg(n.chatPaneBg, n.composerBorder, n.textSecondary);
  s += QStringLiteral("#composerCard { background: %1; border: 1px solid %2; border-radius: 8px; }\n")
           .arg(n.chatPaneBg, n.composerBorder);
  // The field draws neither background nor border, because the composer card around it supplies
  // the frame. A border here would show as a second box inside the first.
  s += QStringLiteral("#chatInput { background: transparent; border: none; padding: 8px; }\n");
  s += QStringLiteral("#sendRow { background: transparent; }\n");
  s += QStringLiteral("#primaryButton { background: %1; color: white; border: none; border-radius: 8px; padding: 8px 24px; }\n")
           .arg(n.brand);
  s += QStringLiteral("#primaryButton:pressed { background: %1; }\n")
           .arg(n.brandPressed);
  // A disabled button cannot be pressed, so this rule and the pressed one do not compete; both
  // only need to outweigh the base rule, which their state does.
  s += QStringLiteral("#primaryButton:disabled { background: %1; color: %2; }\n")
           .arg(n.divider, n.textTertiary);
}

// Pickers, panels, pages, dialogs and the late message rules.
void appendPageRules(QString& s, const ThemePalette& p, const Names& n, const Variants& v) {
  const bool lightChat = v.lightChat;
  const bool lightList = v.lightList;
  s += QStringLiteral("#pickerLeft { background: %1; }\n")
           .arg(n.listPaneBg);
  s += QStringLiteral("#pickerRight { background: %1; }\n")
           .arg(n.chatPaneBg);
  // Both lists are transparent so that they take on the differing colours of the left and right
  // halves behind them.
  s += QStringLiteral("#pickerList, #pickerChosen { background: transparent; border: none; outline: none; }\n");
  s += QStringLiteral("#pickerList::item, #pickerChosen::item { border: none; }\n");
  // The placeholder property is cut out again at the end of the build on Qt before 6.5. It has to
  // keep a space in front and a semicolon behind, as that is the form the removal looks for.
  s += QStringLiteral("#pickerSearch { background: %1; color: %2; border: 1px solid %3; border-radius: 6px; padding: 0 8px; placeholder-text-color: %4; font-size: 13px; }\n")
           .arg(n.bgCard, n.textPrimary, n.divider, n.placeholderText);
  s += QStringLiteral("#pickerSearch:focus { border: 1px solid %1; }\n")
           .arg(n.brand);
  s += QStringLiteral("#pickerLetter { background: transparent; color: %1; font-size: 12px; }\n")
           .arg(n.textTertiary);
  s += QStringLiteral("#pickerTitle { color: %1; font-size: 14px; background: transparent; }\n")
           .arg(n.textPrimary);
  s += QStringLiteral("#pickerCount { color: %1; font-size: 12px; background: transparent; }\n")
           .arg(n.textSecondary);
  s += QStringLiteral("#pickerEmpty { color: %1; font-size: 14px; background: transparent; }\n")
           .arg(n.textTertiary);
  // Equal minimum and maximum sizes keep both buttons at 111 by 30px whatever their words are, so
  // a long translation has to fit in that width.
  s += QStringLiteral("#pickerCancel, #pickerFinish { min-width: 111px; max-width: 111px; min-height: 30px; max-height: 30px; padding: 0; border: none; border-radius: 8px; font-size: 14px; }\n");
  s += QStringLiteral("#pickerCancel { background: %1; color: %2; }\n")
           .arg(n.listPaneBg, n.textPrimary);
  s += QStringLiteral("#pickerCancel:hover { background: %1; }\n")
           .arg(n.divider);
  s += QStringLiteral("#pickerFinish { background: %1; color: white; }\n")
           .arg(n.brand);
  s += QStringLiteral("#pickerFinish:pressed { background: %1; }\n")
           .arg(n.brandPressed);
  s += QStringLiteral("#pickerFinish:disabled { background: %1; color: %2; }\n")
           .arg(n.listPaneBg, n.textTertiary);
  s += QStringLiteral("#contactList { background: %1; }\n")
           .arg(n.listPaneBg);
  // Two object names make this stronger than the general search rule that comes later, so in the
  // manager window the field keeps the list pane's colour and loses its side margins.
  s += QStringLiteral("#contactManagerWindow #contactSearch { background: %1; margin: 0; }\n")
           .arg(n.listPaneBg);
  s += QStringLiteral("#contactManagerList { background: transparent; border: none; }\n");
  s += QStringLiteral("#contactSearch { background: %1; border: none; border-radius: 8px; padding: 4px 12px; margin: 0 12px; }\n")
           .arg(n.chatPaneBg);
  // A search field with the searchLead property gets a tight padding and no margin. The added
  // property outweighs the plain rule of either field, including the one for favSideSearch that
  // stands further down and sets its padding anew.
  s += QStringLiteral("#contactSearch[searchLead=\"true\"], #favSideSearch[searchLead=\"true\"] { padding-left: 6px; padding-right: 2px; margin: 0; }\n");
  // Inside a card the card's own margins frame the field.
  s += QStringLiteral("#contactCard #contactSearch { margin: 0; }\n");
  s += QStringLiteral("#contactList #contactSearch { border-radius: 6px; placeholder-text-color: %1; font-size: 12px; }\n")
           .arg(n.placeholderText);
  s += QStringLiteral("#chatsSide #contactSearch { margin: 0; placeholder-text-color: %1; font-size: 12px; }\n")
           .arg(n.placeholderText);
  // The security page's fields carry long hints: they write as small as the page's other notes.
  s += QStringLiteral("#securityPage QLineEdit { font-size: 12px; }\n");
  // The public channel search speaks like the other search fields, small enough for its long hint.
  s += QStringLiteral("QLineEdit#channelSearchInput { placeholder-text-color: %1; font-size: 12px; }\n")
           .arg(n.placeholderText);
  s += QStringLiteral("#contactGroupLine { background: %1; border: none; }\n")
           .arg(n.groupLine);
  s += QStringLiteral("#contactGroup { background: transparent; color: %1; font-size: 12px; padding: 0 12px; }\n")
           .arg(n.textSecondary);
  s += QStringLiteral("#contactFoldHint { color: %1; font-size: 12px; background: transparent; }\n")
           .arg(n.textTertiary);
  s += QStringLiteral("#contactGroupText { color: %1; font-size: 12px; background: transparent; }\n")
           .arg(n.textSecondary);
  s += QStringLiteral("#contactCard { background: %1; border-radius: 12px; }\n")
           .arg(n.bgCard);
  s += QStringLiteral("#contactAvatar { background: %1; color: white; border-radius: 8px; font-size: 17px; }\n")
           .arg(n.brand);
  s += QStringLiteral("#contactName { font-size: 17px; font-weight: 600; }\n");
  s += QStringLiteral("#contactSub { color: %1; font-size: 12px; }\n")
           .arg(n.textSecondary);
  s += QStringLiteral("#contactOnline { color: %1; font-size: 12px; }\n")
           .arg(n.success);
  s += QStringLiteral("#contactValue { color: %1; }\n")
           .arg(n.textSecondary);
  // White does not read on the light orange: the coin cards' dark ink does.
  s += QStringLiteral("#newFriendsAvatar { background: %1; color: %2; border-radius: 6px; font-size: 16px; }\n")
           .arg(n.warning, QLatin1String(kCoinInk));
  s += QStringLiteral("#foundCard { background: %1; border-radius: 12px; }\n")
           .arg(n.bgInput);
  s += QStringLiteral("#requestStatus { color: %1; }\n")
           .arg(n.textSecondary);
  s += QStringLiteral("#chatInfoButton, #chatWindowPin { border: none; font-size: 17px; padding: 0 8px; color: %1; }\n")
           .arg(n.textSecondary);
  // Overrides only the colour of the rule just above, which it shares with the pin button. It has
  // to stay behind that rule, as both weigh the same for this button.
  s += QStringLiteral("#chatInfoButton { color: %1; }\n")
           .arg(n.chatToolIcon);
  s += QStringLiteral("#chatWindowPin:checked { background: %1; border-radius: 4px; }\n")
           .arg(n.brandLight);
  s += QStringLiteral("#groupInfoPanel { background: %1; border-left: 1px solid %2; }\n")
           .arg(n.bgCard, n.divider);
  s += QStringLiteral("#groupInfoBody, #groupInfoScroll { background: %1; }\n")
           .arg(n.bgCard);
  s += QStringLiteral("#groupInfoTitle { font-size: 16px; font-weight: 600; }\n");
  s += QStringLiteral("#groupInfoClose { border: none; color: %1; }\n")
           .arg(n.textSecondary);
  s += QStringLiteral("#groupInfoKey { color: %1; }\n")
           .arg(n.textPrimary);
  s += QStringLiteral("#groupInfoValue, #groupInfoNotice { color: %1; }\n")
           .arg(n.textSecondary);
  s += QStringLiteral("#groupInfoSection { color: %1; font-size: 12px; padding: 8px 0 4px 0; }\n")
           .arg(n.textTertiary);
  s += QStringLiteral("#groupEditButton { border: none; background: transparent; color: %1; padding: 0; }\n")
           .arg(n.brandText);
  s += QStringLiteral("#captureToolbar { background: %1; border-radius: 12px; }\n")
           .arg(n.bgCard);
  s += QStringLiteral("#captureToolbar QToolButton { border: none; color: %1; font-size: 17px; padding: 2px 4px; }\n")
           .arg(n.textPrimary);
  s += QStringLiteral("#captureToolbar QToolButton:checked { color: %1; background: %2; border-radius: 4px; }\n")
           .arg(n.brandText, n.brandLight);
  // The general toolbar rule reaches every tool button in it by type. Swatch and done button add
  // their object name to escape it; the swatch does so to show a border and lose the padding,
  // leaving its area to the colour.
  s += QStringLiteral("#captureToolbar QToolButton#captureSwatch { border: 1px solid %1; border-radius: 8px; padding: 0; }\n")
           .arg(n.divider);
  s += QStringLiteral("#captureToolbar QToolButton#captureDone { color: %1; font-weight: 600; }\n")
           .arg(n.brandText);
  s += QStringLiteral("#groupInfoDivider { background: %1; }\n")
           .arg(n.divider);
  s += QStringLiteral("#groupInfoStatus { color: %1; background: %2; border: none; padding: 4px; }\n")
           .arg(n.success, n.bgInput);
  s += QStringLiteral("#groupInfoStatus[error=\"true\"] { color: %1; }\n")
           .arg(n.danger);
  // Clearing the whole border first and then setting the bottom one leaves a single dividing line,
  // so a column of these buttons reads as a list. The order within the rule matters: the short
  // form written last would remove the line again.
  s += QStringLiteral("QPushButton#reportReason { background: %1; border: none; border-bottom: 1px solid %2; border-radius: 0; text-align: left; padding: 0; }\n")
           .arg(n.bgCard, n.divider);
  s += QStringLiteral("QPushButton#reportReason:hover { background: %1; }\n")
           .arg(n.bgInput);
  s += QStringLiteral("#reportReasonText { color: %1; font-size: 16px; }\n")
           .arg(n.textPrimary);
  s += QStringLiteral("QPushButton#reportAddImage { background: %1; border: 1px dashed %2; border-radius: 6px; color: %3; font-size: 28px; padding: 0; }\n")
           .arg(n.bgInput, n.divider, n.textTertiary);
  s += QStringLiteral("#reportThumbRemove { background: rgba(0,0,0,0.55); color: white; border: none; border-radius: 9px; min-width: 18px; max-width: 18px; min-height: 18px; max-height: 18px; padding: 0; }\n");
  s += QStringLiteral("QPushButton#contactReport { color: %1; background: transparent; border: none; padding: 0; font-size: 12px; }\n")
           .arg(n.textTertiary);
  s += QStringLiteral("#reportDone { color: %1; font-size: 17px; }\n")
           .arg(n.textPrimary);
  s += QStringLiteral("#groupMemberCell { border: none; font-size: 12px; color: %1; }\n")
           .arg(n.textSecondary);
  s += QStringLiteral("#groupAddButton { border: 1px dashed %1; border-radius: 8px; font-size: 17px; color: %2; }\n")
           .arg(n.divider, n.textTertiary);
  s += QStringLiteral("#chatsSide { background: %1; }\n")
           .arg(n.listPaneBg);
  s += QStringLiteral("#favSideSearch { background: %1; border: none; border-radius: 6px; padding: 6px 8px; }\n")
           .arg(n.chatPaneBg);
  // An explicit text-align keeps the icon and the text together in a right-to-left page too: without
  // one, the text is placed at the far edge from its icon there.
  s += QStringLiteral("#favSideNew { background: %1; color: %2; border: none; border-radius: 5px; padding: 0px; min-height: 36px; max-height: 36px; font-size: 14px; text-align: center; }\n")
           .arg(n.chatPaneBg, n.textPrimary);
  s += QStringLiteral("#favSideNew:hover { background: %1; }\n")
           .arg((lightChat ? p.chatPaneBg.darker(104).name() : p.chatPaneBg.lighter(122).name()));
  // In the contact list the height stays the same in total: 34px of content and 2px of bottom
  // padding make the 36px of the base rule. The padding lifts the text slightly, so the two
  // numbers should be changed together.
  s += QStringLiteral("#contactList #favSideNew { color: %1; border-radius: 6px; padding-bottom: 2px; min-height: 34px; max-height: 34px; }\n")
           .arg(n.favNewText);
  s += QStringLiteral("#favSideTitle { font-size: 17px; font-weight: 600; padding-left: 22px; min-height: 48px; max-height: 48px; }\n");
  s += QStringLiteral("#favSideTitleLine { background: %1; border: none; }\n")
           .arg(n.headerDivider);
  // Matches any widget that carries the property, whatever its name. Without an object name the
  // selector weighs little, so a rule that names the widget keeps the last word on the background.
  s += QStringLiteral("[favSide=\"true\"] { background: %1; }\n")
           .arg(n.chatPaneBg);
  s += QStringLiteral("#conversationList[favSide=\"true\"]::item:enabled { padding: 8px 13px; }\n");
  // A disabled entry in this list serves as a divider: no padding, a 1px line set in 16px from the
  // left, and 8px of space beneath. Entries that can be chosen take the rule above, so a normal
  // entry must not be disabled merely to grey it out.
  s += QStringLiteral("#conversationList[favSide=\"true\"]::item:disabled { padding: 0; margin: 0 0 8px 16px; border: none; border-bottom: 1px solid %1; background: transparent; }\n")
           .arg(n.groupLine);
  // The groove is only 4px high. The handle's negative margin of 7px above and below lets it reach
  // beyond the groove, to 4 + 7 + 7 = 18px; without it the handle would be squeezed into the
  // groove's height.
  s += QStringLiteral("QSlider#chatFontSlider::groove:horizontal { height: 4px; background: %1; border-radius: 2px; }\n")
           .arg((lightChat ? p.chatPaneBg.darker(110).name() : p.chatPaneBg.lighter(140).name()));
  // The slider paints its chosen part itself: the style's sub-page lies on the left whichever way
  // the page reads, and would colour the whole track of a right-to-left page.
  s += QStringLiteral("QSlider#chatFontSlider::handle:horizontal { background: #FFFFFF; border: %1; width: 14px; margin: -7px 0; border-radius: 8px; }\n")
           .arg((lightChat ? QString(QStringLiteral("1px solid ") + p.chatPaneBg.darker(118).name()) : QString(QStringLiteral("1px solid ") + p.chatPaneBg.lighter(164).name())));
  s += QStringLiteral("#settingsRow { background: transparent; border: none; border-bottom: %1; }\n")
           .arg((lightChat ? QString(QStringLiteral("1px solid ") + p.chatPaneBg.darker(104).name()) : QString(QStringLiteral("1px solid ") + p.chatPaneBg.lighter(122).name())));
  // The last row of a group drops its line, so that lines appear between rows and not under the
  // group.
  s += QStringLiteral("#settingsRow[groupEnd=\"true\"] { border-bottom: none; }\n");
  s += QStringLiteral("#settingsGroupTitle { color: %1; font-size: 13px; }\n")
           .arg(n.textSecondary);
  s += QStringLiteral("#settingsGroupHead { background: transparent; border: none; border-bottom: %1; }\n")
           .arg((lightChat ? QString(QStringLiteral("1px solid ") + p.chatPaneBg.darker(104).name()) : QString(QStringLiteral("1px solid ") + p.chatPaneBg.lighter(122).name())));
  s += QStringLiteral("#settingsPage, #settingsScroll { background: %1; border: none; }\n")
           .arg(n.chatPaneBg);
  // Every drop-down, its box and its open list, drawn in the theme's colours: one left to the
  // style's own drawing follows the desktop's palette, light in the dark theme.
  s += QStringLiteral("QComboBox { background: %1; color: %2; border: 1px solid %3; border-radius: 6px; padding: 1px 31px 1px 11px; min-height: 16px; combobox-popup: 0; }\n")
           .arg(n.bgCard, n.textPrimary, n.divider);
  // Qt moves the arrow to the left in a right-to-left page but keeps the padding where it was: the
  // wide side goes with the arrow, and the choice starts at the box's right edge.
  s += QStringLiteral("QComboBox[layoutDirection=\"RightToLeft\"] { padding: 1px 11px 1px 31px; }\n");
  // The coloured arrow box is 18px wide and sits 4px from the edge, taking 22px. The box's padding
  // of 31px on that side leaves 9px between the longest visible text and the arrow.
  s += QStringLiteral("QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 18px; height: 18px; right: 4px; background: %1; border: none; border-radius: 4px; }\n")
           .arg(n.brand);
  // The picture comes from the compiled resources, which the builder registers before it writes
  // the sheet. At 12px it leaves 3px free on each side of the 18px arrow box.
  s += QStringLiteral("QComboBox::down-arrow { image: url(:/app/combo_arrows.png); width: 12px; height: 12px; }\n");
  s += QStringLiteral("QComboBox QAbstractItemView { background: %1; color: %2; border: 1px solid %3; selection-background-color: %4; selection-color: white; }\n")
           .arg(n.bgCard, n.textPrimary, n.divider, n.brand);
  s += QStringLiteral("#settingsWindow QComboBox#sendKeyCombo { background: %1; border-color: %2; }\n")
           .arg(n.chatPaneBg, (lightChat ? p.chatPaneBg.darker(111).name() : p.chatPaneBg.lighter(143).name()));
  s += QStringLiteral("#settingsLogout, #shortcutsReset, #storageManage, #storageClearChats, #aboutCheckUpdate, #aboutAnnouncements, #aboutHelpCenter { background: %1; color: %2; border: none; border-radius: 6px; padding: 5px 14px; font-size: 14px; }\n")
           .arg((lightChat ? p.chatPaneBg.darker(106).name() : p.chatPaneBg.lighter(128).name()), n.textPrimary);
  // The hover shade is the same kind of step taken further, 112 against 106 in the light form and
  // 146 against 128 in the dark one, so hovering always moves away from the pane's colour. The
  // object names repeat the list above and must be kept equal to it, or a button loses its hover.
  s += QStringLiteral("#settingsLogout:hover, #shortcutsReset:hover, #storageManage:hover, #storageClearChats:hover, #aboutCheckUpdate:hover, #aboutAnnouncements:hover, #aboutHelpCenter:hover { background: %1; }\n")
           .arg((lightChat ? p.chatPaneBg.darker(112).name() : p.chatPaneBg.lighter(146).name()));
  s += QStringLiteral("#storageClearChats:disabled { color: %1; }\n")
           .arg(n.textTertiary);
  s += QStringLiteral("#legalSeparator { background: %1; }\n")
           .arg(n.divider);
  s += QStringLiteral("#myProfileCard, #userProfileCard { background: %1; border: 1px solid %2; border-radius: 6px; }\n")
           .arg(n.bgCard, n.divider);
  s += QStringLiteral("#profileCardName { color: %1; font-size: 19px; font-weight: 600; }\n")
           .arg(n.textPrimary);
  // The argument for %2 is used for the lines above and below, so the row is framed by two equal
  // dividers while its sides stay open.
  s += QStringLiteral("#profileCardRow { background: transparent; color: %1; border: none; border-radius: 0; border-top: 1px solid %2; border-bottom: 1px solid %2; text-align: left; padding: 12px 0; font-size: 14px; }\n")
           .arg(n.textPrimary, n.divider);
  s += QStringLiteral("#profileCardRow:hover { color: %1; }\n")
           .arg(n.brandText);
  // The object name belongs to the key edit and the look to the line edit inside it, hence the
  // descendant selector. Placing the colours on the outer widget would leave the inner field with
  // the general QLineEdit look.
  s += QStringLiteral("#hotkeyEdit QLineEdit, #lockKeyEdit QLineEdit { background: %1; color: %2; border: %3; border-radius: 8px; padding: 2px 6px; font-size: 14px; }\n")
           .arg(n.chatPaneBg, n.textPrimary, (lightChat ? QString(QStringLiteral("1px solid ") + p.chatPaneBg.darker(111).name()) : QString(QStringLiteral("1px solid ") + p.chatPaneBg.lighter(143).name())));
  s += QStringLiteral("#hotkeyEdit QLineEdit:focus, #lockKeyEdit QLineEdit:focus { border-color: %1; }\n")
           .arg(n.brand);
  s += QStringLiteral("#mainSplitter::handle { background: %1; }\n")
           .arg(n.listPaneBg);
  s += QStringLiteral("#createGroupButton, #listSearchButton { border: none; border-radius: 6px; font-size: 17px; color: %1; background: transparent; min-width: 28px; min-height: 28px; max-width: 28px; max-height: 28px; }\n")
           .arg(n.listToolIcon);
  s += QStringLiteral("#createGroupButton:hover, #listSearchButton:hover { background: %1; }\n")
           .arg((lightList ? p.listPaneBg.darker(106).name() : p.listPaneBg.lighter(128).name()));
  s += QStringLiteral("#notesList { background: %1; border: 1px solid %2; border-radius: 8px; }\n")
           .arg(n.bgCard, n.divider);
  s += QStringLiteral("#notesList::item { padding: 8px; border-bottom: 1px solid %1; color: %2; }\n")
           .arg(n.divider, n.textPrimary);
  s += QStringLiteral("#notesList::item:selected, #notesList::item:hover { background: %1; }\n")
           .arg(n.bgInput);
  s += QStringLiteral("#walletCard { background: %1; border-radius: 12px; }\n")
           .arg(n.brand);
  s += QStringLiteral("#walletCard QLabel { color: white; }\n");
  // The button reverses the card's colours, white with brand-coloured words, to stand out from the
  // brand fill. When pressed its white drops to 200 of 255, about 78 percent, and the card shines
  // through.
  s += QStringLiteral("#walletAction { background: white; color: %1; border: none; border-radius: 8px; padding: 4px 12px; font-weight: 600; }\n")
           .arg(n.brand);
  s += QStringLiteral("#walletAction:pressed { background: rgba(255, 255, 255, 200); }\n");
  s += QStringLiteral("#walletCaption { font-size: 12px; }\n");
  s += QStringLiteral("#walletAmount { font-size: 32px; font-weight: 600; }\n");
  // The gradient runs from the top left corner to the bottom right one. Its colours are fixed in
  // both themes, so the labels on it use a fixed light tone too; palette colours would not follow
  // the card.
  s += QStringLiteral("#vipCard { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #2B2F36, stop:1 #4A4F59); border-radius: 12px; }\n");
  s += QStringLiteral("#vipCard QLabel { color: #F3D9A4; }\n");
  s += QStringLiteral("#vipTitle { font-size: 18px; font-weight: 700; }\n");
  s += QStringLiteral("#vipCaption { font-size: 14px; }\n");
  s += QStringLiteral("#vipPlan { background: %1; color: %2; border: 1px solid %3; border-radius: 12px; padding: 16px; }\n")
           .arg(n.bgCard, n.textPrimary, n.divider);
  // The border grows from 1px to 2px when a plan is checked, so the choice is shown by more than
  // colour.
  s += QStringLiteral("#vipPlan:checked { border: 2px solid %1; background: %2; }\n")
           .arg(n.brand, n.brandLight);
  s += QStringLiteral("#vipBuy { background: %1; color: %2; border: none; border-radius: 8px; padding: 8px 24px; font-weight: 600; }\n")
           .arg(n.coin, QLatin1String(kCoinInk));
  s += QStringLiteral("#vipBuy:disabled { background: %1; color: %2; }\n")
           .arg(n.divider, n.textTertiary);
  s += QStringLiteral("#vipNote { font-size: 12px; color: %1; }\n")
           .arg(n.textTertiary);
  s += QStringLiteral("#vipNotice { color: %1; }\n")
           .arg(n.success);
  s += QStringLiteral("#vipNotice[error=\"true\"] { color: %1; }\n")
           .arg(n.danger);
  // Sets shape and weight only. The colour depends on the gender property being the text 1 or 2; a
  // mark with another value keeps the ordinary text colour of the general widget rule.
  s += QStringLiteral("#genderMark { font-size: 15px; font-weight: bold; }\n");
  // The marks' blue and red, as light or dark as the card needs to read them.
  s += QStringLiteral("#genderMark[gender=\"1\"] { color: %1; }\n").arg(readableInk(QColor(0x3D, 0x8B, 0xFF), {p.bgCard, p.bgPage}).name());
  // readableInk receives both the card and the page background, as the mark may lie on either. The
  // given red is a starting point, not necessarily the colour that ends up in the sheet.
  s += QStringLiteral("#genderMark[gender=\"2\"] { color: %1; }\n").arg(readableInk(QColor(0xFA, 0x51, 0x51), {p.bgCard, p.bgPage}).name());
  s += QStringLiteral("#contactAlbumThumb { background: %1; border-radius: 2px; }\n")
           .arg(n.divider);
  s += QStringLiteral("#vipBadge { background: #F3D9A4; color: #5A3E12; border-radius: 4px; padding: 0px 4px; font-size: 11px; font-weight: 600; }\n");
  s += QStringLiteral("#walletEntryType { font-size: 14px; }\n");
  s += QStringLiteral("#walletEntryAmount { font-size: 17px; font-weight: 600; }\n");
  // With its 2px padding the button measures 28 by 32px around the icon. The narrow form below
  // replaces the width and padding only, so its height loses the 4px of padding.
  s += QStringLiteral("#attachButton { border: none; border-radius: 6px; font-size: 17px; padding: 2px; color: %1; min-width: 24px; max-width: 24px; min-height: 28px; max-height: 28px; }\n")
           .arg(n.chatToolIcon);
  s += QStringLiteral("#attachButton:hover { background: %1; }\n")
           .arg((lightChat ? p.chatPaneBg.darker(106).name() : p.chatPaneBg.lighter(128).name()));
  s += QStringLiteral("#attachButton[narrow=\"true\"] { min-width: 12px; max-width: 12px; padding: 0; }\n");
  // The left side adds 1px of margin to 11px of padding, which equals the 12px on the right; the
  // words stay centred in the whole width although the fill starts 1px in.
  s += QStringLiteral("#sendButton { background: %1; color: white; border: none; border-radius: 6px; font-size: 12px; margin-left: 1px; padding: 0 12px 0 11px; min-height: 28px; max-height: 28px; }\n")
           .arg(n.brand);
  s += QStringLiteral("#sendButton:disabled { background: %1; color: %2; }\n")
           .arg(n.sendDisabledBg, n.sendDisabledText);
  s += QStringLiteral("#emojiPanel, #emojiBody { background: %1; }\n")
           .arg(n.emojiPanelBg);
  s += QStringLiteral("#emojiBody #groupInfoSection { color: %1; }\n")
           .arg(n.textTertiary);
  s += QStringLiteral("#emojiPanel { border: 1px solid %1; border-radius: 8px; color: %2; }\n")
           .arg(n.emojiPanelBorder, n.emojiPanelFg);
  s += QStringLiteral("#emojiButton { border: none; font-size: 23px; border-radius: 6px; }\n");
  s += QStringLiteral("#emojiCategoryDivider { background: %1; }\n")
           .arg(n.headerDivider);
  // Asks for #AARRGGBB instead of using a prepared name, because this icon colour may be
  // translucent and the short form would make it opaque.
  s += QStringLiteral("#emojiSearchCategory, #emojiCurrentCategory, #emojiFavoriteCategory { border: none; color: %1; border-radius: 6px; background: transparent; }\n")
           .arg(p.emojiCategoryIcon.name(QColor::HexArgb));
  s += QStringLiteral("#emojiSearchCategory:checked, #emojiCurrentCategory:checked, #emojiFavoriteCategory:hover { background: %1; }\n")
           .arg(n.sendDisabledBg);
  s += QStringLiteral("#emojiButton:hover { background: %1; }\n")
           .arg(n.bgInput);
  s += QStringLiteral("#cardList { background: %1; border: 1px solid %2; border-radius: 8px; }\n")
           .arg(n.bgCard, n.divider);
  s += QStringLiteral("#cardList::item { padding: 0; border-bottom: 1px solid %1; }\n")
           .arg(n.divider);
  s += QStringLiteral("#cardList::item:selected, #cardList::item:hover { background: transparent; }\n");
  s += QStringLiteral("#dangerButton { color: %1; background: %2; border: none; border-radius: 8px; padding: 8px; }\n")
           .arg(n.danger, n.bgInput);
  s += QStringLiteral("#dangerButton:disabled { color: %1; }\n")
           .arg(n.textTertiary);
  // Coin messages look the same on both sides. The first selector only ties with the general rule
  // for own bubbles and wins by standing later, which holds because these rules are appended after
  // the chat rules; the second, naming both properties, wins on weight.
  s += QStringLiteral("#bubble[media=\"coin\"], #bubble[mine=\"true\"][media=\"coin\"] { background: %1; }\n")
           .arg(n.coin);
  s += QStringLiteral("#bubbleTail[media=\"coin\"] { color: %1; }\n")
           .arg(n.coin);
  // A settled card is the coin colour faded into the chat, solid, so that its text reads as well
  // as on an open card: dark ink on the orange in both themes (white on it reads at 2:1 or less).
  const QString settled = coinSettled(p).name();
  s += QStringLiteral("#bubbleTail[media=\"coin_done\"] { color: %1; }\n")
           .arg(settled);
  s += QStringLiteral("#bubble[media=\"coin_done\"], #bubble[mine=\"true\"][media=\"coin_done\"] { background: %1; }\n")
           .arg(settled);
  s += QStringLiteral("#bubble[media=\"coin\"] #msgText, #bubble[media=\"coin_done\"] #msgText { color: %1; }\n").arg(QLatin1String(kCoinInk));
  // The card's texts carry its colour beneath their dark ink: drawn on their own (a picture of the
  // text, a row scrolled out of view painted for a check) they read as on the card, not as dark
  // ink on the dark theme's page.
  s += QStringLiteral("#bubble[media=\"coin\"] #msgText, #bubble[media=\"coin\"] #msgFileInfo, #bubble[media=\"coin\"] #msgMeta { background: %1; }\n")
           .arg(n.coin);
  s += QStringLiteral("#bubble[media=\"coin_done\"] #msgText, #bubble[media=\"coin_done\"] #msgFileInfo, #bubble[media=\"coin_done\"] #msgMeta { background: %1; }\n")
           .arg(settled);
  s += QStringLiteral("#msgText[missed=\"true\"] { color: %1; }\n")
           .arg(n.danger);
  // The small notes on a coin card would be white on an own bubble under a rule of equal weight
  // from the chat part. They get the second ink because this rule comes after that one.
  s += QStringLiteral("#bubble[media=\"coin\"] #msgFileInfo, #bubble[media=\"coin_done\"] #msgFileInfo, #bubble[media=\"coin\"] #msgMeta, #bubble[media=\"coin_done\"] #msgMeta { color: %1; }\n").arg(QLatin1String(kCoinSecondInk));
  s += QStringLiteral("#bubble[media=\"coin\"] #msgTime, #bubble[media=\"coin_done\"] #msgTime, #bubble[media=\"coin\"] #msgTimeMark, #bubble[media=\"coin_done\"] #msgTimeMark { color: %1; }\n").arg(QLatin1String(kCoinSecondInk));
  s += QStringLiteral("#folderBar::tab { background: transparent; border: none; padding: 4px 8px; margin: 0; }\n");
  s += QStringLiteral("#folderBar::tab { color: %1; font-size: 14px; }\n")
           .arg(n.textSecondary);
  // The text colour and the underline share one argument, so the selected folder is marked in a
  // single colour.
  s += QStringLiteral("#folderBar::tab:selected { color: %1; border-bottom: 2px solid %1; }\n")
           .arg(n.brandText);
  s += QStringLiteral("#folderAdd { border: none; background: transparent; color: %1; font-size: 17px; }\n")
           .arg(n.textSecondary);
  s += QStringLiteral("#chatLockGate { background: %1; }\n")
           .arg(n.bgPage);
  s += QStringLiteral("#chatLockIcon { font-size: 40px; }\n");
  s += QStringLiteral("#chatLockInput { font-size: 17px; padding: 8px; }\n");
  s += QStringLiteral("#errorText { color: %1; font-size: 14px; }\n")
           .arg(n.danger);
}

}  // namespace

// The colours are written into the returned text, so a change of theme calls for a new sheet made
// from the new palette and set again. Nothing of the palette is kept between calls.
QString buildAppStyleSheet(const ThemePalette& palette) {
  // A static local is initialised on the first call only, even when several threads arrive
  // together, so the resources are registered once and before the sheet naming the arrow picture
  // is handed out. The comma expression exists to yield a value for the variable. The helper
  // stands outside every namespace because Qt's macro for this cannot be used inside one.
  static const bool registered = (initStyleSheetResources(), true);
  Q_UNUSED(registered);
  const Names names(palette);
  const Variants variants(palette);
  QString s;
  // Room for 32768 characters up front spares the string repeated growth over the many small
  // appends. It is no limit: a longer sheet simply makes the string grow.
  s.reserve(32 * 1024);
  // The three calls must keep this order. Rules in the last part, such as the coin cards' fill,
  // tail and second ink, tie in weight with rules in the chat part and win only because they are
  // appended later.
  appendMainWindowRules(s, palette, names, variants);
  appendChatRules(s, palette, names, variants);
  appendPageRules(s, palette, names, variants);
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
  // Older Qt does not know the placeholder colour property and warns on every polish; the
  // palette's placeholder colour stands in for it there.
  static const QRegularExpression placeholderColor(QStringLiteral(" placeholder-text-color: [^;]*;"));
  // Each match runs from the space before the property to its semicolon, leaving the neighbours
  // whole: "padding: 0 8px; placeholder-text-color: #999999; font-size: 13px;" becomes "padding: 0
  // 8px; font-size: 13px;". It has to run after all rules are appended, since it only sees the
  // text present at that moment.
  s.remove(placeholderColor);
#endif
  return s;
}

}  // namespace pellumo::desktop
