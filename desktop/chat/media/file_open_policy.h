// Whether a local file may be handed to the desktop's default application. Received files are
// judged by what they are (content type, execute bit) as well as by their name: anything the
// desktop would run instead of showing is refused.
#pragma once

#include <QString>

namespace pellumo::desktop {

struct OpenCheck {
  bool allowed = false;
  // The content type that decided a refusal (or the one found when allowed); empty when the
  // execute bit or a missing file decided.
  QString mimeType;
};

[[nodiscard]] OpenCheck checkFileForOpening(const QString& path);

// True for executables, shared libraries, scripts, desktop launchers, installer packages and
// Java archives, also through the types they inherit from.
[[nodiscard]] bool isRunnableMimeType(const QString& mimeName);

}  // namespace pellumo::desktop
