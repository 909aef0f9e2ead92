// The one road for URLs that leave the program (discover links, links of another server
// environment): only https goes out, and tests put a hook in place of the system handler.
#pragma once

#include <QUrl>

#include <functional>

namespace pellumo::desktop {

class ExternalUrlOpener {
 public:
  // Answers whether the URL could be opened.
  using Hook = std::function<bool(const QUrl&)>;

  // Hands a valid https URL with a host to the system's URL handler (or the hook); false, and
  // nothing opened, for anything else and when the handler could not open it.
  static bool open(const QUrl& url);
  [[nodiscard]] static bool isAllowed(const QUrl& url);

  // Replaces the system handler; an empty hook restores it.
  static void setHook(Hook hook);
};

}  // namespace pellumo::desktop
