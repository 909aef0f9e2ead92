// The screen-capture permission as the capture sees it. The controller connects it to the
// application's permission service and its notice; without hooks capturing counts as allowed and a
// refusal shows nothing.
#pragma once

#include <QObject>

#include <functional>

class QWidget;

namespace pellumo::desktop {

class I18n;

struct CapturePermissionHooks {
  // 0 allowed; anything else: ask first.
  std::function<int()> status;
  // Asks; answers whether it was allowed, never once `context` is gone.
  std::function<void(QObject* context, std::function<void(bool allowed)> answer)> request;
  // Tells the user that capturing the screen is refused (window may be null).
  std::function<void(QWidget* window, const I18n& i18n)> notice;
};

void setCapturePermissionHooks(CapturePermissionHooks hooks);
[[nodiscard]] const CapturePermissionHooks& capturePermissionHooks();

}  // namespace pellumo::desktop
