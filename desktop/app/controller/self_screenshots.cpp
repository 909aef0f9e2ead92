#include "desktop/app/controller/self_screenshots.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>
#include <QWidget>
#include <QtDebug>

#include "desktop/app/controller/app_controller.h"
#include "desktop/main/window/main_window.h"
#include "desktop/auth/login_info.h"
#include "desktop/auth/pages/login_page.h"
#include "desktop/auth/pages/register_page.h"

namespace pellumo::desktop {

namespace {

constexpr int kShotDelayMs = 4000;

bool quitSwitchOn() { return qEnvironmentVariableIntValue("PELLUMO_SELF_SHOT_QUIT") == 1; }

}  // namespace

bool saveWidgetPicture(QWidget& widget, const QString& folder, const QString& name) {
  const QPixmap picture = widget.grab();
  QSaveFile file(folder + name);
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (!picture.save(&file, "PNG")) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

int takeLoginScreenshots(AppController& controller, const QString& folder, bool allStates) {
  LoginPage* page = controller.loginWindow();
  if (!page || !page->isVisible()) return 0;
  int written = 0;
  auto shoot = [&](const char* name) {
    QCoreApplication::processEvents();
    if (saveWidgetPicture(*page, folder, QString::fromUtf8(name))) ++written;
    else qWarning("自截图：写不出 %s", name);
  };
  shoot("/实机_登录页.png");
  if (!allStates) return written;

  page->showFormPage(true);
  shoot("/实机_登录页_密码.png");
  page->showAccountForm(true);
  shoot("/实机_登录页_验证码.png");
  page->showAccountForm(false);
  if (QPushButton* forgot = page->forgotLink()) {
    forgot->click();
    shoot("/实机_登录页_找回密码.png");
  }
  page->showRegister();
  shoot("/实机_登录页_注册.png");
  if (RegisterPage* registration = page->registerPage()) {
    registration->setInviteMode(true);
    shoot("/实机_登录页_邀请码注册.png");
  }
  LoginInfo setPassword;
  setPassword.need_set_password = true;
  page->showSetPassword(setPassword, QString());
  shoot("/实机_登录页_设置密码.png");
  page->showFormPage(false);
  return written;
}

int takeMainWindowScreenshots(AppController& controller, const QString& folder) {
  MainWindow* window = controller.mainWindow();
  if (!window) return 0;
  return saveWidgetPicture(*window, folder, QStringLiteral("/实机_主窗口.png")) ? 1 : 0;
}

void armSelfScreenshots(AppController& controller, const QString& folder) {
  if (folder.isEmpty()) return;
  AppController* target = &controller;
  QObject::connect(&controller, &AppController::enteredMain, &controller, [target, folder] {
    QTimer::singleShot(kShotDelayMs, target, [target, folder] { takeMainWindowScreenshots(*target, folder); });
  });
  QTimer::singleShot(kShotDelayMs, &controller, [target, folder] {
    const bool quit = quitSwitchOn();
    takeLoginScreenshots(*target, folder, quit);
    if (quit) QCoreApplication::quit();
  });
}

}  // namespace pellumo::desktop
