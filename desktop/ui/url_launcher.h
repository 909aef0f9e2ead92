// The one way an address leaves the program for the desktop: web pages for the browser, files and
// folders for their default programs, settings pages. On this platform the desktop's launcher
// (xdg-open) is started and its exit status read: one that finds no browser or no program for a
// file fails, where the system's URL service would have counted it opened once it had started.
#pragma once

#include <QString>

#include <functional>

class QObject;
class QUrl;

namespace pellumo::desktop {

class UrlLauncher {
 public:
  // Whether the desktop took the address.
  using Done = std::function<void(bool handedOn)>;
  // Takes the desktop's place (tests): calls done once, at once or later.
  using Launch = std::function<void(const QUrl& url, Done done)>;

  // A launcher still running after this long has started its program (a browser it waits for):
  // handed on.
  static constexpr int kHandOverWaitMs = 10000;

  // Hands the address to the desktop. `done` hears on the GUI thread, never from inside this call
  // unless a replacement launch answers at once, whether it was taken; it is dropped when `context`
  // is given and gone by then. An address that is not valid fails.
  static void open(const QUrl& url, const QObject* context, Done done = {});

  // Replaces the desktop; an empty launch brings it back.
  static void setLaunch(Launch launch);
  // The launcher program started with the address as its one argument ("xdg-open"); an empty name
  // brings that back. A wait of 0 or less brings kHandOverWaitMs back.
  static void setProgram(const QString& program, int handOverWaitMs = 0);
  [[nodiscard]] static QString program();
};

}  // namespace pellumo::desktop
