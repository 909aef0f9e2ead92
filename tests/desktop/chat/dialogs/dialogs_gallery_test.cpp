// Pictures of the remind, reminders, read members and report dialogs, light and dark.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QSettings>

#include <gtest/gtest.h>

#include "desktop/chat/dialogs/forward_dialog.h"
#include "desktop/chat/dialogs/merged_dialog.h"
#include "desktop/chat/dialogs/message_reminders.h"
#include "desktop/chat/dialogs/read_members_dialog.h"
#include "desktop/chat/dialogs/remind_dialog.h"
#include "desktop/chat/dialogs/reminders_dialog.h"
#include "desktop/chat/dialogs/report_dialog.h"
#include "desktop/chat/dialogs/send_files_dialog.h"
#include "tests/support/english_texts.h"
#include "tests/support/gallery.h"
#include "tests/support/gallery_theme.h"

namespace pellumo::desktop {
namespace {

// Each test runs twice, and the parameter says whether the theme is dark. The theme is applied
// before a test builds its dialogs and restored afterwards, so it does not leak into later tests.
class ChatDialogsGallery : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    test::englishTexts();
    dark = GetParam();
    theme.apply(dark);
  }
  void TearDown() override {
    test::GalleryTheme::restore();
  }
  bool dark = false;
  test::GalleryTheme theme;
};

// Builds the dialogs from fixed data and saves a picture of each state worth seeing. Where one
// dialog appears in several pictures, each shows what the calls before it have left behind, so the
// order of the calls is part of the test.
TEST_P(ChatDialogsGallery, Dialogs) {
  const I18n& tr = test::englishTexts();
  // A fixed moment keeps the pictures the same from run to run.
  const QDateTime now(QDate(2026, 12, 14), QTime(10, 15, 42));
  RemindDialog remind(tr, now);
  // Takes the dialog's own size hint but makes it at least 360 wide; the 0 leaves the height as it
  // is.
  test::saveGalleryPicture(&remind, QStringLiteral("remind_dialog"), dark, remind.sizeHint().expandedTo(QSize(360, 0)));

  MessageReminders service(nullptr, nullptr);
  // This clock stands in November 2023, years before the reminders below, so they are still
  // pending on whatever day the test runs. With the real clock they would one day be overdue.
  service.setClock([] { return qint64(1700000000000); });
  QCoreApplication::processEvents();
  const qint64 due = QDateTime(QDate(2026, 12, 15), QTime(9, 0)).toMSecsSinceEpoch();
  service.add({QStringLiteral("g_1"), 1, QStringLiteral("Design review at ten: bring the printed mock-ups"), due});
  // The offsets are in milliseconds: 3600000 is one hour after the first reminder, 86400000 one
  // day after it.
  service.add({QStringLiteral("s_1_2"), 2, QStringLiteral("Call the landlord about the heating"), due + 3600000});
  service.add({QStringLiteral("g_9"), 3, QStringLiteral("Quarterly report draft is due"), due + 86400000});
  // Knows two of the three conversations. The one without a match gets an empty string, so the
  // picture also shows a reminder whose conversation has no name.
  RemindersDialog reminders(&service, tr, [](const QString& id) {
    if (id == QLatin1String("g_1")) return QStringLiteral("Product team");
    if (id == QLatin1String("s_1_2")) return QStringLiteral("Alice Wong");
    return QString();
  });
  test::saveGalleryPicture(&reminders, QStringLiteral("reminders_dialog"), dark, QSize(480, 560));
  MessageReminders none(nullptr, nullptr);
  // There are no reminders to name here, so no lookup is passed.
  RemindersDialog empty(&none, tr, nullptr);
  test::saveGalleryPicture(&empty, QStringLiteral("reminders_dialog_empty"), dark, QSize(480, 560));

  auto* read = new ReadMembersDialog(tr);
  read->setClock([now] { return now.toMSecsSinceEpoch(); });
  auto readers = std::make_shared<ReadMembersResult>();
  // Read times of five minutes ago, two days ago and zero put three different cases in one
  // picture. The counts are set separately from the lists and have to agree with them: three read,
  // two unread.
  readers->read = {{"Alice Wong", now.addSecs(-300).toMSecsSinceEpoch()},
                   {"Bruno Díaz", now.addDays(-2).toMSecsSinceEpoch()},
                   {"Chen Jie", 0}};
  readers->unread = {"Dana Smith", "Emeka Obi"};
  readers->readCount = 3;
  readers->unreadCount = 2;
  read->setMembers(readers, false);
  test::saveGalleryPicture(read, QStringLiteral("read_members_dialog"), dark, QSize(320, 420));
  // Called on the dialog that already has its members, so the second picture shows an error
  // arriving after a successful load.
  read->showStatus(tr.tr(QStringLiteral("common.network_error")), true);
  test::saveGalleryPicture(read, QStringLiteral("read_members_dialog_error"), dark, QSize(320, 420));
  delete read;

  ReportDialog report(tr, ReportRules());
  test::saveGalleryPicture(&report, QStringLiteral("report_dialog_reasons"), dark, QSize(480, 560));
  // The light and the dark run share this folder and write the same file names, so the later run
  // overwrites the images of the earlier one.
  const QString dir = qEnvironmentVariable("PELLUMO_TEST_TMP", QDir::tempPath()) + QStringLiteral("/report-gallery");
  QDir().mkpath(dir);
  QStringList paths;
  for (int i = 0; i < 3; ++i) {
    QImage image(120, 90, QImage::Format_RGB32);
    // The hues are 40, 130 and 220, far enough apart to tell the thumbnails from each other and
    // below the limit of 359.
    image.fill(QColor::fromHsv(40 + i * 90, 140, 220));
    paths << dir + QStringLiteral("/shot%1.png").arg(i);
    image.save(paths.last());
  }
  // The reasons picture has to be taken before this call, since choosing one leads on to the
  // details shown in the next pictures.
  report.chooseReason(QStringLiteral("fraud"));
  report.setDescription(QStringLiteral("They asked me to pay a \"release fee\" before sending the parcel."));
  report.addImages(paths);
  // Image 2 of 3 matches the three files added just above.
  report.showBusy(tr.tr(QStringLiteral("moment.uploading"), {{QStringLiteral("index"), QStringLiteral("2")},
                                                             {QStringLiteral("count"), QStringLiteral("3")}}));
  test::saveGalleryPicture(&report, QStringLiteral("report_dialog_details"), dark, QSize(480, 560));
  report.showError(tr.tr(QStringLiteral("report.too_many")));
  test::saveGalleryPicture(&report, QStringLiteral("report_dialog_error"), dark, QSize(480, 560));
  report.showDone(tr.tr(QStringLiteral("report.submitted")));
  test::saveGalleryPicture(&report, QStringLiteral("report_dialog_done"), dark, QSize(480, 560));

  // The ids cover one-to-one chats, a group and a channel, so the list shows each kind of target.
  ForwardDialog forward(tr,
                        {{QStringLiteral("s_1_2"), QStringLiteral("Alice Wong")},
                         {QStringLiteral("g_3"), QStringLiteral("Product team")},
                         {QStringLiteral("c_5"), QStringLiteral("Tessavo News")},
                         {QStringLiteral("s_1_9"), QStringLiteral("Bruno Díaz")}},
                        2);
  forward.selectRow(1);
  forward.setNote(QStringLiteral("For Thursday's review"));
  test::saveGalleryPicture(&forward, QStringLiteral("forward_dialog"), dark, QSize(360, 480));

  QFile text(dir + QStringLiteral("/minutes.txt"));
  // A fixed length of 2048 bytes gives the file the same size in each run.
  if (text.open(QIODevice::WriteOnly)) text.write(QByteArray(2048, 'a'));
  // Closing writes out what is still buffered, so the dialog finds the file at its full size.
  text.close();
  QImage pasted(200, 120, QImage::Format_RGB32);
  pasted.fill(QColor(90, 160, 120));
  // Mixes an image file, a file that is no image and a pasted picture that has no path, to show
  // the three kinds side by side.
  SendFilesDialog files(QStringLiteral("Product team"), {paths[0], text.fileName()}, pasted, tr);
  test::saveGalleryPicture(&files, QStringLiteral("send_files_dialog"), dark, files.sizeHint());
}

// A chat record whose middle message is longer than a bubble shows: cut, with "Show more" under it.
TEST_P(ChatDialogsGallery, MergedRecordWithALongMessage) {
  // Returns the same record whatever id it is asked for, so the dialog needs no real message
  // store.
  const auto load = [](const std::string&) {
    const auto record = [](const QString& name, const QString& id, const QString& text) {
      MergedRow row;
      row.senderName = name;
      row.senderId = id;
      row.timeText = QStringLiteral("2026-12-14 10:15:42");
      row.preview = text;
      row.type = 1;
      return row;
    };
    QString minutes;
    // The length is tested before each sentence is added, so the text ends on a whole sentence a
    // little past 6000 characters.
    for (int i = 1; minutes.size() < 6000; ++i)
      minutes += QStringLiteral("Point %1 of the minutes: the release moves to Thursday and the notes go out today. ").arg(i);
    MergedRecord level;
    level.title = QStringLiteral("Alice Wong and Bruno Díaz");
    level.rows = {record(QStringLiteral("Alice Wong"), QStringLiteral("1"), QStringLiteral("Here are the minutes")),
                  record(QStringLiteral("Alice Wong"), QStringLiteral("1"), minutes),
                  record(QStringLiteral("Bruno Díaz"), QStringLiteral("2"), QStringLiteral("Thanks, read them all"))};
    return level;
  };
  MergedDialog dialog(test::englishTexts(), load, "record");
  // The same size as the saved picture, so the text is not wrapped anew after scrolling and the
  // position holds.
  dialog.resize(570, 725);
  dialog.show();
  // The list needs its layout before it can scroll: until the rows have been measured, the bottom
  // is not known.
  QCoreApplication::processEvents();
  dialog.recordList()->scrollToBottom();
  test::saveGalleryPicture(&dialog, QStringLiteral("merged_dialog_long_message"), dark, QSize(570, 725));
}

// Bool() yields false and then true, which gives the suffixes Light and Dark in line with the
// meaning of the parameter in SetUp().
INSTANTIATE_TEST_SUITE_P(Themes, ChatDialogsGallery, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace pellumo::desktop
