/*
 * Answers a message action's text key, menu section and line icon from one constant table, and
 * prepares user text for menus. The three getters share one checked lookup and differ only in the
 * default they give for an unknown action.
 */
#include "desktop/chat/actions/menu_action.h"

namespace pellumo::desktop {

namespace {

struct ActionRow {
    const char* key;
    int section;
    int icon;
};

// The enum value is the row index, so rows must stay in the order of MenuAction: Unpin is 13 and
// finds "chat.unpin". A row inserted in the middle without renumbering would shift the texts of
// all later actions.
constexpr ActionRow kActions[] = {
    {"chat.copy", 0, 71},
    {"chat.quote", 1, -1},
    {"chat.recall", 2, -1},
    {"chat.edit", 1, -1},
    {"chat.delete_for_me", 2, -1},
    {"chat.delete_for_both", 2, -1},
    {"chat.read_members", 2, -1},
    {"chat.forward", 1, -1},
    {"chat.multi_select", 1, -1},
    {"chat.favorite", 1, 69},
    {"sticker.add", 1, -1},
    {"files.save_as", 1, -1},
    {"chat.pin", 1, -1},
    {"chat.unpin", 1, -1},
    {"chat.menu_voice_to_text", 0, 74},
    {"chat.to_text_hide", 0, 74},
    {"chat.zoom_read", 0, -1},
    {"chat.remind", 1, -1},
    {"chat.remind_cancel", 1, -1},
    {"chat.menu_translate", 0, -1},
    {"chat.translate_hide", 0, -1},
    {"report.entry", 2, -1},
};

const ActionRow* rowOf(MenuAction action) {
    const auto i = static_cast<std::int32_t>(action);
    if (i < 0 || i >= std::int32_t(std::size(kActions))) return nullptr;
    return &kActions[i];
}

}  // namespace

const char* menuActionKey(MenuAction action) {
    const ActionRow* row = rowOf(action);
    return row ? row->key : "";
}

int menuSection(MenuAction action) {
    const ActionRow* row = rowOf(action);
    return row ? row->section : 1;
}

int menuLineIcon(MenuAction action) {
    const ActionRow* row = rowOf(action);
    return row ? row->icon : -1;
}

QString escapeMenuText(const QString& text) {
    QString out = text;
    out.replace(u'&', QStringLiteral("&&"));
    return out;
}

QString shortenText(const QString& text, int units) {
    // With units 3, "ab" plus an emoji of two units has size 4; the cut would fall inside the
    // pair, so it moves back to 2 and gives "ab…".
    if (text.size() <= units) return text;
    int cut = units;
    // A high surrogate at the cut would lose its partner.
    if (cut > 0 && text.at(cut - 1).isHighSurrogate()) --cut;
    return text.left(cut) + QChar(0x2026);
}

}  // namespace pellumo::desktop
