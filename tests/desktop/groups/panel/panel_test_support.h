// A group panel over the local test peer: the group, its members and join requests as scripted
// answers, and the English texts.
#pragma once

#include <QByteArray>
#include <QGridLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QToolButton>

#include <memory>

#include "desktop/groups/group_manager.h"
#include "desktop/groups/panel/group_info_panel.h"
#include "desktop/ui/i18n.h"
#include "tests/desktop/groups/groups_test_support.h"

namespace pellumo::desktop::testing {

// The member cells of the panel's grid, in grid order.
inline QList<QToolButton*> memberCells(GroupInfoPanel* panel) {
  QList<QToolButton*> cells;
  QGridLayout* layout = panel->memberGridLayout();
  for (int i = 0; i < layout->count(); ++i) {
    auto* cell = qobject_cast<QToolButton*>(layout->itemAt(i)->widget());
    // A layout item without a widget gives null, which the cast passes on as null; the object name
    // then leaves out other tool buttons in the grid.
    if (cell && cell->objectName() == QLatin1String("groupMemberCell")) cells << cell;
  }
  return cells;
}

// Loads each language on first use and keeps it for the whole run. The hash holds shared pointers,
// so a returned reference stays valid when a later language makes the hash grow and move its
// entries.
inline const I18n& texts(const QString& language = QStringLiteral("en")) {
  static QHash<QString, std::shared_ptr<I18n>> loaded;
  auto& slot = loaded[language];
  if (!slot) {
    slot = std::make_shared<I18n>();
    slot->load(language, QStringLiteral(":/i18n"));
  }
  return *slot;
}

struct MemberSpec {
  QString id;
  int role = 0;
  QString nickname;
  qint64 muteUntilMs = 0;
};

// Writes the members in list order under the field names of the service. The mute time goes in as
// a double, which holds whole milliseconds exactly up to 2 to the power of 53.
inline QByteArray membersJson(const QList<MemberSpec>& members) {
  QJsonArray array;
  for (const MemberSpec& m : members) {
    array.append(QJsonObject{{"user_id", m.id},
                             {"role", m.role},
                             {"group_nickname", m.nickname},
                             {"mute_until_ms", double(m.muteUntilMs)}});
  }
  return QJsonDocument(QJsonObject{{"members", array}}).toJson(QJsonDocument::Compact);
}

// The id and conv_id are fixed and have to agree with the routes in script() and the "g_12" that
// open() gives the manager.
inline QByteArray infoJson(int myRole, int memberCount, const QString& name = QStringLiteral("Team"),
                           const QJsonObject& settings = {}) {
  QJsonObject info{{"id", "12"},           {"conv_id", "g_12"},    {"name", name},
                   {"my_role", myRole},    {"member_count", memberCount},
                   {"intro", "Weekly planning"}, {"notice", "Stand-up at ten."}, {"settings", settings}};
  return QJsonDocument(info).toJson(QJsonDocument::Compact);
}

// The signed-in user is "1"; members are "1" plus the given others.
class PanelTest : public PeerTest {
 protected:
  // Test mode points QStandardPaths at separate locations, away from the user's own files. The two
  // empty lists are defaults that a test can replace before it calls open().
  void SetUp() override {
    PeerTest::SetUp();
    QStandardPaths::setTestModeEnabled(true);
    answers["GET /v1/groups/12/join-requests"] = ok(R"({"requests":[]})");
    answers["GET /v1/groups/12/invite-links"] = ok(R"({"links":[]})");
  }

  // The member count is taken from the list, so both answers agree. The role is not: myRole goes
  // only into the group's answer, and a test that wants it in the member list as well passes it to
  // people() too, as in script(2, people(3, 2)).
  void script(int myRole, const QList<MemberSpec>& members, const QJsonObject& settings = {},
              const QString& name = QStringLiteral("Team")) {
    answers["GET /v1/groups/12"] = ok(infoJson(myRole, int(members.size()), name, settings));
    answers["GET /v1/groups/12/members"] = ok(membersJson(members));
  }

  // Builds the panel and waits for the group and its members.
  GroupInfoPanel* open(const I18n& i18n = texts()) {
    // Loading starts in this call, so script() has to come first.
    auto* manager = new GroupManager(*api, QStringLiteral("g_12"), QStringLiteral("1"), nullptr);
    panel = std::make_unique<GroupInfoPanel>(manager, i18n, nullptr);
    // answerYes is read when a question is asked, so a test can change it after the panel is open.
    panel->setConfirm([this](const QString& text) {
      questions << text;
      return answerYes;
    });
    manager->load();
    // A bulk member list takes seconds on a loaded machine.
    EXPECT_TRUE(TestPeer::waitFor([manager] { return !manager->info().id.isEmpty() && manager->membersLoaded(); }, 30000));
    settle();
    return panel.get();
  }

  // open() hands out a bare pointer to this panel; a second open() in the same test destroys the
  // first one.
  std::unique_ptr<GroupInfoPanel> panel;
  QStringList questions;
  bool answerYes = true;
};

// people(3) gives "1" with myRole, then "2" and "3" with role 0; a count of 0 gives an empty list.
inline QList<MemberSpec> people(int count, int myRole = 0) {
  QList<MemberSpec> out;
  if (count > 0) out.append({QStringLiteral("1"), myRole, QStringLiteral("Me")});
  for (int i = 2; i <= count; ++i) out.append({QString::number(i), 0, QStringLiteral("Member %1").arg(i)});
  return out;
}

}  // namespace pellumo::desktop::testing
