#include "desktop/host/file_names.h"

#include "core/util/invisible_controls.h"

namespace pellumo::desktop {

namespace {

constexpr qsizetype kMaxNameUnits = 120;
// An ending longer than this is part of the name rather than a file type.
constexpr qsizetype kMaxExtensionUnits = 16;

bool isReplaced(QChar c) {
  switch (c.unicode()) {
    case '/':
    case '\\':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
      return true;
    default:
      return c.unicode() < 32;
  }
}

bool isPair(QStringView text, qsizetype i) {
  return i + 1 < text.size() && text[i].isHighSurrogate() && text[i + 1].isLowSurrogate();
}

// The UTF-8 length of the code point at `i`; a lone surrogate counts as the replacement character.
qsizetype pointBytes(QStringView text, qsizetype i) {
  if (isPair(text, i)) return 4;
  const char16_t c = text[i].unicode();
  if (c < 0x80) return 1;
  return c < 0x800 ? 2 : 3;
}

// The longest start of `text` within `units` UTF-16 code units and `bytes` UTF-8 bytes that ends
// between two code points.
QStringView fittingStart(QStringView text, qsizetype units, qsizetype bytes) {
  qsizetype end = 0;
  qsizetype used = 0;
  while (end < text.size()) {
    const qsizetype width = isPair(text, end) ? 2 : 1;
    const qsizetype size = pointBytes(text, end);
    if (end + width > units || used + size > bytes) break;
    end += width;
    used += size;
  }
  return text.first(end);
}

// The ending from the last dot when it is short enough to be a file type and something precedes it.
QStringView extensionOf(QStringView name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot <= 0 || name.size() - dot - 1 > kMaxExtensionUnits) return {};
  return name.sliced(dot);
}

bool isUsable(QStringView name) {
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..");
}

QString cutToFit(const QString& name, qsizetype maxBytes) {
  const QStringView extension = extensionOf(name);
  const qsizetype extensionBytes = fileNameBytes(extension);
  // The extension is kept while it leaves at least half the room to the name before it.
  if (!extension.isEmpty() && extensionBytes <= maxBytes / 2) {
    const QStringView base = QStringView(name).first(name.size() - extension.size());
    const QStringView kept = fittingStart(base, kMaxNameUnits - extension.size(), maxBytes - extensionBytes);
    if (!kept.isEmpty()) return kept.toString().append(extension);
  }
  return fittingStart(name, kMaxNameUnits, maxBytes).toString();
}

QString withoutControls(const QString& text, bool (*isControl)(char32_t)) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    // Every control lies in the Basic Multilingual Plane: one code unit each.
    if (!isControl(c.unicode())) out.append(c);
  }
  return out;
}

}  // namespace

QString displayFileName(const QString& text) { return withoutControls(text, isShownNameControl); }

qsizetype fileNameBytes(QStringView text) {
  qsizetype bytes = 0;
  for (qsizetype i = 0; i < text.size(); i += isPair(text, i) ? 2 : 1) bytes += pointBytes(text, i);
  return bytes;
}

QString sanitizeFileName(const QString& text, qsizetype maxBytes) {
  QString out = withoutControls(text, isInvisibleControl);
  for (QChar& c : out) {
    if (isReplaced(c)) c = QLatin1Char('_');
  }
  if (!isUsable(out)) return QStringLiteral("file");
  if (out.size() <= kMaxNameUnits && fileNameBytes(out) <= maxBytes) return out;
  out = cutToFit(out, maxBytes);
  return isUsable(out) ? out : QStringLiteral("file");
}

}  // namespace pellumo::desktop
