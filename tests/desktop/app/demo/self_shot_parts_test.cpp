// Parts of the self-screenshot series that run inside the program: clicking another person's
// avatar and photographing a conversation under a name that stays inside the folder.
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "desktop/app/controller/self_screenshots.h"
#include "desktop/app/demo/demo_data.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/main/window/main_window.h"
#include "desktop/ui/i18n.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop::test {
namespace {

// Notes which avatars received a left-button release.
class ReleaseWatch : public QObject {
 public:
  QStringList senders;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease) senders << watched->property("senderId").toString();
    return false;
  }
};

TEST(SelfShotParts, ClicksTheOtherPersonsAvatarAndNotTheOwnOne) {
  qtApp();
  I18n i18n;
  MainWindow window(&i18n, nullptr);
  window.setConversations(demoConversations());
  window.show();
  window.showConversation(QString::fromLatin1(kDemoFirstChatId));
  ChatPanel* panel = window.chatPanel();
  ReleaseWatch watch;

  // Only own messages: nobody else to click.
  MessageItems own = demoFirstChatMessages(1000);
  own.removeFirst();
  panel->setConversation(QString::fromLatin1(kDemoFirstChatId), demoFirstPersonName(), own, 1);
  QCoreApplication::processEvents();
  EXPECT_FALSE(clickOtherAvatar(*panel));

  panel->setConversation(QString::fromLatin1(kDemoFirstChatId), demoFirstPersonName(), demoFirstChatMessages(1000), 1);
  QCoreApplication::processEvents();
  for (QWidget* avatar : panel->messageList()->findChildren<QWidget*>("msgAvatar")) avatar->installEventFilter(&watch);
  EXPECT_TRUE(clickOtherAvatar(*panel));
  EXPECT_EQ(watch.senders, QStringList{"20"});
}

TEST(SelfShotParts, ConversationPictureNamesStayInTheFolder) {
  qtApp();
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const QString folder = root.filePath("shots");
  ASSERT_TRUE(QDir().mkpath(folder));
  I18n i18n;
  auto window = std::make_unique<MainWindow>(&i18n, nullptr);
  window->setConversations(demoConversations());
  window->show();
  const QPointer<MainWindow> guarded(window.get());

  EXPECT_EQ(takeConversationScreenshot(guarded, folder, "../escape"), 1);
  EXPECT_TRUE(QFile::exists(folder + "/实机_信息_.._escape.png"));
  EXPECT_FALSE(QFile::exists(root.filePath("escape.png")));
  EXPECT_TRUE(takePageScreenshot(guarded, folder, "聊天"));
  EXPECT_TRUE(QFile::exists(folder + "/实机_页面_聊天.png"));

  // Once the window is gone the shots are skipped.
  window.reset();
  EXPECT_EQ(takeConversationScreenshot(guarded, folder, "s_10_20"), 0);
  EXPECT_FALSE(takePageScreenshot(guarded, folder, "我"));
}

}  // namespace
}  // namespace pellumo::desktop::test
