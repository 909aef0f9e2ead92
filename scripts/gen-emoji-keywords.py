#!/usr/bin/env python3
"""Writes resources/emoji/emoji_keywords.json: the keywords and names of the emoji panel's 113 emoji
in ten languages, taken from the Unicode CLDR annotations of Debian's unicode-cldr-core package.

Run by hand (the package is not a build dependency):
    apt-get install unicode-cldr-core && scripts/gen-emoji-keywords.py
Fails without writing anything when an emoji has no annotation or only the inheritance marker.
"""
import json
import os
import sys
import xml.etree.ElementTree as ET

CLDR = "/usr/share/unicode/cldr/common/annotations"
LANGUAGES = {
    "zh-CN": "zh", "zh-TW": "zh_Hant", "en": "en", "vi": "vi", "th": "th",
    "km": "km", "ms": "ms", "fr": "fr", "de": "de", "ar": "ar",
}
# The panel's list, in display order (must match panelEmojis() in desktop/favorites/emoji_panel.cpp).
PANEL = (
    "😀 😃 😄 😁 😆 😅 😂 🤣 😊 😇 "
    "🙂 🙃 😉 😌 😍 🥰 😘 😗 😙 😚 "
    "😋 😛 😝 😜 🤪 🤨 🧐 🤓 😎 🥳 "
    "😏 😒 😞 😔 😟 😕 🙁 😣 😖 😫 "
    "😩 🥺 😢 😭 😤 😠 😡 🤯 😳 🥵 "
    "🥶 😱 😨 😰 😥 😓 🤗 🤔 🤭 🤫 "
    "🤥 😶 😐 😑 😬 🙄 😯 😦 😧 😮 "
    "😲 🥱 😴 🤤 😪 💋 🤐 💔 🤢 👍 "
    "🤧 😷 🤒 🤕 🤮 👎 👌 \u270c\ufe0f 🤞 🤝 "
    "🙏 👏 🙌 💪 👋 🤙 \u2764\ufe0f 🧡 💛 💚 "
    "💙 💜 🖤 🥴 💯 🔥 ✨ 🎉 🎁 🌹 "
    "🍺 😵 \u2615"
).split()
INHERITED = "↑↑↑"


def annotations(path):
    keywords, names = {}, {}
    for node in ET.parse(path).getroot().iter("annotation"):
        cp = node.get("cp")
        text = (node.text or "").strip()
        if node.get("type") == "tts":
            names[cp] = text
        else:
            keywords[cp] = text
    return keywords, names


def entry(keywords, names, emoji, lang):
    bare = emoji.replace("\ufe0f", "")
    words = keywords.get(bare, keywords.get(emoji))
    name = names.get(bare, names.get(emoji))
    if not words or not name or INHERITED in words or INHERITED in name:
        raise SystemExit(f"gen-emoji-keywords: no annotation for U+{ord(bare[0]):04X} in {lang}")
    parts = [w.strip() for w in words.split("|") if w.strip()]
    if name.strip() not in parts:
        parts.append(name.strip())
    return " | ".join(parts)


def main():
    if len(PANEL) != 113:
        raise SystemExit(f"gen-emoji-keywords: the panel list has {len(PANEL)} emoji, not 113")
    table = {}
    for lang, stem in LANGUAGES.items():
        keywords, names = annotations(os.path.join(CLDR, stem + ".xml"))
        table[lang] = {emoji: entry(keywords, names, emoji, lang) for emoji in PANEL}
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "emoji")
    os.makedirs(root, exist_ok=True)
    with open(os.path.join(root, "emoji_keywords.json"), "w", encoding="utf-8") as out:
        json.dump(table, out, ensure_ascii=False, separators=(",", ":"), sort_keys=False)
        out.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
