// URLs that leave the program from the discover pages (discover links, links of another server
// environment): only https goes out, and tests put a hook in place of the desktop's launcher.
#pragma once

#include <QUrl>

#include <functional>

class QObject;

namespace pellumo::desktop {

class ExternalUrlOpener {
 public:
  // Answers whether the URL could be opened.
  using Hook = std::function<bool(const QUrl&)>;

  // Hands a valid https URL with a host to the desktop's launcher (or the hook); false, and nothing
  // opened, for anything else and when the hook could not open it. When the launcher then finds no
  // browser, `failed` runs, unless `context` is gone by then.
  static bool open(const QUrl& url, const QObject* context = nullptr, std::function<void()> failed = {});
  [[nodiscard]] static bool isAllowed(const QUrl& url);

  // Replaces the system handler; an empty hook restores it.
  static void setHook(Hook hook);
};

}  // namespace pellumo::desktop
