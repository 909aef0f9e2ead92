// The binder fixture for forwarding, merged records and favourites: answers the forward dialog
// from a queued step, and stores the messages these tests need.
#pragma once

#include <QApplication>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "desktop/chat/dialogs/forward_dialog.h"
#include "tests/desktop/chat/binder/binder_test_support.h"

namespace pellumo::desktop::test {

inline const QString kTarget = QStringLiteral("s_100_300");

class ForwardTest : public BinderTest {
 public:
  void SetUp() override {
    BinderTest::SetUp();
    if (HasFatalFailure()) return;
    binder->forwardTargetsProvider = [this] {
      ++targetCalls;
      return QList<ForwardTarget>{{kTarget, QStringLiteral("Carol")}, {kGroupChat, QStringLiteral("Team")}};
    };
  }

  // The forward dialog that is open now, wherever it is parented.
  static ForwardDialog* openForwardDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* dialog = qobject_cast<ForwardDialog*>(widget); dialog != nullptr && dialog->isVisible()) return dialog;
    }
    return nullptr;
  }

  // The next forward dialog picks the row with this note; a negative row cancels it. `during` runs
  // while the dialog is open, before it is answered.
  void answerForward(int row, const QString& note = {}, std::function<void()> during = {}) {
    QTimer::singleShot(0, [row, note, during = std::move(during), this] {
      ForwardDialog* dialog = openForwardDialog();
      dialogSeen = dialog != nullptr;
      if (dialog == nullptr) return;
      if (during) during();
      dialog = openForwardDialog();
      if (dialog == nullptr) return;
      dialog->setNote(note);
      if (row < 0) {
        dialog->reject();
      } else {
        dialog->chooseRow(row);
      }
    });
  }

  // Waits until the frame peer has received `count` messages in all.
  bool waitSent(size_t count) {
    return TestPeer::waitFor([this, count] { return frames.sentMessages().size() >= count; });
  }

  // Lets queued work run for a moment (to show that nothing more arrives).
  static void settle(int ms = 150) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
  }

  // A stored message of another kind: a picture, or a merged record of the given rows.
  StoredMessage storedMessage(const QString& convId, quint64 seq, const QString& sender, v1::Message message) {
    message.set_conv_id(convId.toStdString());
    message.set_conv_type(convId.startsWith(QLatin1String("g_")) ? v1::CONV_GROUP : v1::CONV_SINGLE);
    message.set_seq(seq);
    message.set_sender_id(sender.toStdString());
    message.set_client_msg_id("c" + std::to_string(seq));
    message.set_send_time_ms(1700000000000 + qint64(seq) * 1000);
    return storeMessage(message);
  }

  static v1::Message picture(const std::string& fileId) {
    v1::Message message;
    message.set_type(v1::MSG_IMAGE);
    message.mutable_media()->set_file_id(fileId);
    message.mutable_media()->set_name("photo.jpg");
    message.mutable_media()->set_mime("image/jpeg");
    message.mutable_media()->set_size(2048);
    message.mutable_media()->set_url("https://files.example/" + fileId);
    return message;
  }

  static v1::Message textBody(const std::string& sender, const std::string& text) {
    v1::Message message;
    message.set_type(v1::MSG_TEXT);
    message.set_sender_id(sender);
    message.set_send_time_ms(1700000000000);
    message.mutable_text()->set_text(text);
    return message;
  }

  static v1::Message mergedBody(const std::string& title, const std::vector<v1::Message>& rows) {
    v1::Message message;
    message.set_type(v1::MSG_MERGED);
    message.mutable_merged()->set_title(title);
    for (const v1::Message& row : rows) *message.mutable_merged()->add_messages() = row;
    return message;
  }

  int targetCalls = 0;
  bool dialogSeen = false;
};

}  // namespace pellumo::desktop::test
