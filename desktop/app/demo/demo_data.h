// The built-in contents of the demonstration mode: conversation rows, messages, banners and the
// people offered when a group is created. Fixed values, so pictures of the mode are repeatable.
#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include "desktop/chat/items/message_item.h"
#include "desktop/groups/picker_entry.h"
#include "desktop/main/conversation_item.h"
#include "desktop/remote/config_payload.h"

namespace pellumo::desktop {

// The conversation of user 10 with itself.
inline constexpr char kDemoFileHelperId[] = "s_10_10";
inline constexpr char kDemoFirstChatId[] = "s_10_20";

// The five rows every data set but the fourth starts with.
[[nodiscard]] QList<ConversationItem> demoConversations();
// The nine rows of the fourth data set.
[[nodiscard]] QList<ConversationItem> secondDemoConversations();
[[nodiscard]] ConversationItem demoFileHelperRow();
// The list shown for a data set.
[[nodiscard]] QList<ConversationItem> demoConversationsFor(int dataSet);

// The person of the first row, whose chat the first data set opens.
[[nodiscard]] QString demoFirstPersonName();
[[nodiscard]] MessageItems demoFirstChatMessages(qint64 sendTimeMs);
// The file helper's five own messages; the picture row points at `picturePath`.
[[nodiscard]] MessageItems demoFileHelperMessages(qint64 sendTimeMs, bool withTranscript, const QString& picturePath);

// The picture of the file helper chat: a gradient with four translucent cards.
[[nodiscard]] QImage drawDemoPicture();

[[nodiscard]] QList<RemoteBanner> demoBanners();
[[nodiscard]] QList<PickerEntry> demoGroupCandidates();

// Names of the demonstration group members, two of them starting with an emoji sequence.
[[nodiscard]] const QStringList& demoMemberNames();
// Members of a demonstration group; 0 for any other id.
[[nodiscard]] int demoGroupMemberCount(const QString& groupId);

}  // namespace pellumo::desktop
