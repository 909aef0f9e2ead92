// Local file names built from text that other people chose (file ids and names in messages).
#pragma once

#include <QString>
#include <QStringView>

namespace pellumo::desktop {

// The longest name of one file that Linux file systems take, in UTF-8 bytes.
inline constexpr qsizetype kMaxFileNameBytes = 255;
// What a saved name leaves room for: a "(9999)" counter before its extension and the ".XXXXXX"
// of the temporary file written beside it.
inline constexpr qsizetype kSavedNameRoomBytes = 13;

// A file name as shown: without the controls of shown names (isShownNameControl), so that it reads
// as the characters it holds ("\u202Egpj.exe" shows "gpj.exe", never "exe.jpg"); ZWJ and ZWNJ stay.
[[nodiscard]] QString displayFileName(const QString& text);

// The length of `text` in UTF-8 bytes, as a file system counts the name.
[[nodiscard]] qsizetype fileNameBytes(QStringView text);

// One harmless path component: bidirectional and zero-width controls removed; separators, reserved
// characters and control characters become "_"; an empty result, "." and ".." become "file". A
// longer name keeps at most 120 UTF-16 code units and `maxBytes` UTF-8 bytes, cut between code
// points and keeping its extension.
[[nodiscard]] QString sanitizeFileName(const QString& text,
                                       qsizetype maxBytes = kMaxFileNameBytes - kSavedNameRoomBytes);

}  // namespace pellumo::desktop
