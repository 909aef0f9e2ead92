/*
 * Checks how the program registers itself on a Linux desktop as the handler of pellumo links, and
 * how it finds such a link among its arguments. Registration writes two files: a desktop entry
 * that says how to start the program, and a line in mimeapps.list that makes this entry the
 * default. write() reports whether it changed anything, so repeated starts can leave both files
 * alone. The text building is also tested by itself through the static execValue() and
 * withDefaultHandler().
 */
#include "desktop/startup/url_scheme.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include "desktop/startup/xdg_scheme_handler.h"
#include "tests/desktop/app/app_test_support.h"

namespace pellumo::desktop {
namespace {

using test::readFile;
using test::TempXdgHome;
using test::writeFile;

// Gives each test its own data and configuration folders, so the user's real registration is not
// touched.
class UrlSchemeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    ASSERT_TRUE(home_.isValid());
  }
  // Every call makes a new handler over the same folders, so one handler learns what another did
  // only through the files on disk.
  XdgSchemeHandler handler(const QString& program = QStringLiteral("/opt/Tessavo/tessavo")) const {
    return XdgSchemeHandler(home_.dataHome() + QStringLiteral("/applications"), home_.configHome(), program);
  }
  TempXdgHome home_;
};

TEST_F(UrlSchemeTest, FirstRegistrationWritesEntryAndDefaultHandler) {
  const XdgSchemeHandler scheme = handler();
  EXPECT_FALSE(scheme.isRegistered());
  EXPECT_TRUE(scheme.write());
  EXPECT_TRUE(scheme.isRegistered());
  // Compared as a whole, since other programs read this file. The path needs no quotes here, and
  // %u is where the desktop puts the link.
  EXPECT_EQ(readFile(scheme.desktopFilePath()),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Tessavo\n"
            "Exec=/opt/Tessavo/tessavo %u\n"
            "MimeType=x-scheme-handler/pellumo;\n"
            "NoDisplay=true\n"
            "Terminal=false\n");
  EXPECT_EQ(readFile(scheme.mimeAppsPath()), "[Default Applications]\nx-scheme-handler/pellumo=tessavo.desktop\n");
  EXPECT_EQ(scheme.desktopFilePath(), home_.dataHome() + QStringLiteral("/applications/tessavo.desktop"));
}

TEST_F(UrlSchemeTest, UnchangedRegistrationIsNotRewritten) {
  ASSERT_TRUE(handler().write());
  const QDateTime written = QFileInfo(handler().desktopFilePath()).lastModified();
  // False means nothing had to be written; the unchanged modification time below confirms it on
  // the disk.
  EXPECT_FALSE(handler().write());
  EXPECT_EQ(QFileInfo(handler().desktopFilePath()).lastModified(), written);
}

TEST_F(UrlSchemeTest, MovedProgramRewritesTheEntry) {
  ASSERT_TRUE(handler().write());
  // The new path has a space, a dollar sign and a percent sign, so it needs quoting, escaping and
  // doubling at once.
  const XdgSchemeHandler moved = handler(QStringLiteral("/home/u/Apps/Tessavo $1 100%/tessavo"));
  EXPECT_FALSE(moved.isRegistered());
  EXPECT_TRUE(moved.write());
  // In the file itself the dollar sign has two backslashes before it: the quoting rule adds one
  // and the string escape doubles it. The percent sign is doubled so that it is not read as a
  // field code like %u.
  EXPECT_TRUE(readFile(moved.desktopFilePath()).contains("Exec=\"/home/u/Apps/Tessavo \\\\$1 100%%/tessavo\" %u\n"));
}

// Quotes are added for blanks and for characters the Exec rules reserve; letters such as ü and a
// lone percent sign do not need them. Inside the quotes a double quote, backtick, dollar sign or
// backslash gets a backslash, and the string escape then doubles every backslash. A single
// backslash in the path thus becomes two and then four, while a tab only turns into its
// two-character escape.
TEST_F(UrlSchemeTest, ExecValueQuotesOnlyPathsThatNeedIt) {
  struct Case {
    const char* program;
    const char* exec;
  };
  // As written in the file: the quoting of the Exec rules, then the backslash escapes of a string value.
  const Case cases[] = {
      {"/usr/bin/tessavo", "/usr/bin/tessavo %u"},
      {"/opt/Tessavo-1.2_x86+64/tes.savo", "/opt/Tessavo-1.2_x86+64/tes.savo %u"},
      {"/opt/Dünya/tessavo", "/opt/Dünya/tessavo %u"},
      {"/a/100%/t", "/a/100%%/t %u"},
      {"/a b/t", "\"/a b/t\" %u"},
      {"/a\tb/t", "\"/a\\tb/t\" %u"},
      {"/a/\"q\"/t", "\"/a/\\\\\"q\\\\\"/t\" %u"},
      {"/a/`x`/t", "\"/a/\\\\`x\\\\`/t\" %u"},
      {"/a/$x/t", "\"/a/\\\\$x/t\" %u"},
      {"/a/b\\c/t", "\"/a/b\\\\\\\\c/t\" %u"},
      {"/a/it's/t", "\"/a/it's/t\" %u"},
      {"~/t", "\"~/t\" %u"},
      {"/a/x;y|z&w/t", "\"/a/x;y|z&w/t\" %u"},
      {"/a/<x>/t", "\"/a/<x>/t\" %u"},
      {"/a/*?#/t", "\"/a/*?#/t\" %u"},
      {"/a/(x)/t", "\"/a/(x)/t\" %u"},
      {"/a 50%/t", "\"/a 50%%/t\" %u"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(XdgSchemeHandler::execValue(QString::fromUtf8(c.program)), QString::fromUtf8(c.exec)) << c.program;
}

// withDefaultHandler() takes the text of mimeapps.list and returns it with our line in place. The
// file belongs to the user and is shared with other programs, so comments, other groups and other
// keys must come through untouched.
TEST_F(UrlSchemeTest, MimeAppsKeepsEveryOtherLine) {
  struct Case {
    const char* name;
    QByteArray before;
    QByteArray after;
  };
  // A new line goes after the last entry of its group, before the blank line that separates the
  // next group. An existing line is replaced where it stands, and further duplicates are dropped.
  // A missing group is added at the end, after completing a last line that has no line break.
  const Case cases[] = {
      {"other groups and keys stay, the handler joins its group",
       "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\ntext/html=firefox.desktop\n\n"
       "[Removed Associations]\nimage/png=eog.desktop;\n",
       "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\ntext/html=firefox.desktop\n"
       "x-scheme-handler/pellumo=tessavo.desktop\n\n[Removed Associations]\nimage/png=eog.desktop;\n"},
      {"another handler is replaced in place",
       "[Default Applications]\nx-scheme-handler/pellumo=other.desktop\ntext/html=firefox.desktop\n",
       "[Default Applications]\nx-scheme-handler/pellumo=tessavo.desktop\ntext/html=firefox.desktop\n"},
      {"no default group yet",
       "# user comment\n[Added Associations]\ntext/plain=gedit.desktop;",
       "# user comment\n[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n"
       "x-scheme-handler/pellumo=tessavo.desktop\n"},
      {"the same key in another group is not ours",
       "[Added Associations]\nx-scheme-handler/pellumo=other.desktop;\n[Default Applications]\n",
       "[Added Associations]\nx-scheme-handler/pellumo=other.desktop;\n[Default Applications]\n"
       "x-scheme-handler/pellumo=tessavo.desktop\n"},
      {"duplicate keys collapse to one",
       "[Default Applications]\nx-scheme-handler/pellumo=a.desktop\nx-scheme-handler/pellumo=b.desktop\n",
       "[Default Applications]\nx-scheme-handler/pellumo=tessavo.desktop\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(XdgSchemeHandler::withDefaultHandler(c.before), c.after) << c.name;
    // A second pass must change nothing, or the file would alter with every registration.
    EXPECT_EQ(XdgSchemeHandler::withDefaultHandler(c.after), c.after) << c.name;
  }
}

TEST_F(UrlSchemeTest, WriterTouchesOnlyTheHandlerLineOfAnExistingFile) {
  const QByteArray before = "[Default Applications]\ntext/html=firefox.desktop\n";
  ASSERT_TRUE(writeFile(home_.configHome() + QStringLiteral("/mimeapps.list"), before));
  ASSERT_TRUE(handler().write());
  EXPECT_EQ(readFile(home_.configHome() + QStringLiteral("/mimeapps.list")),
            before + "x-scheme-handler/pellumo=tessavo.desktop\n");
  // Another program took the scheme over: only the handler line changes back.
  ASSERT_TRUE(writeFile(home_.configHome() + QStringLiteral("/mimeapps.list"),
                        "[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/pellumo=evil.desktop\n"));
  // The desktop entry is still up to date, so the true comes from mimeapps.list alone.
  EXPECT_TRUE(handler().write());
  EXPECT_EQ(readFile(home_.configHome() + QStringLiteral("/mimeapps.list")),
            before + "x-scheme-handler/pellumo=tessavo.desktop\n");
}

TEST_F(UrlSchemeTest, RegistrationUsesTheUsersXdgFolders) {
  // Takes only the program and finds the folders itself; the files must turn up in those of the
  // fixture.
  EXPECT_TRUE(registerUrlScheme(QStringLiteral("/opt/Tessavo/tessavo")));
  EXPECT_TRUE(QFileInfo::exists(home_.dataHome() + QStringLiteral("/applications/tessavo.desktop")));
  EXPECT_TRUE(readFile(home_.configHome() + QStringLiteral("/mimeapps.list")).contains("x-scheme-handler/pellumo=tessavo.desktop"));
  EXPECT_FALSE(registerUrlScheme(QStringLiteral("/opt/Tessavo/tessavo")));
  // Nothing lands in the working directory.
  EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(QStringLiteral("HKEY_CURRENT_USER"))));
}

TEST(LinkArgument, PicksTheFirstLinkAfterTheProgram) {
  struct Case {
    QStringList arguments;
    QString expected;
  };
  // The first argument is skipped as the program even when it looks like a link. Blanks around a
  // link are trimmed, its scheme is matched without regard to case, and the text is returned with
  // its case as typed. Of two links the first wins, and options or other schemes are passed over.
  const Case cases[] = {
      {{QStringLiteral("tessavo")}, QString()},
      {{QStringLiteral("pellumo://first-arg-is-the-program")}, QString()},
      {{QStringLiteral("tessavo"), QStringLiteral("--login-start")}, QString()},
      {{QStringLiteral("tessavo"), QStringLiteral("  pellumo://join/1  ")}, QStringLiteral("pellumo://join/1")},
      {{QStringLiteral("tessavo"), QStringLiteral("PELLUMO://Oauth")}, QStringLiteral("PELLUMO://Oauth")},
      {{QStringLiteral("tessavo"), QStringLiteral("--login-start"), QStringLiteral("pellumo://a"),
        QStringLiteral("pellumo://b")},
       QStringLiteral("pellumo://a")},
      {{QStringLiteral("tessavo"), QStringLiteral("https://pellumo.example/x")}, QString()},
  };
  for (const Case& c : cases) EXPECT_EQ(linkArgument(c.arguments), c.expected) << c.arguments.join(u' ').toStdString();
}

}  // namespace
}  // namespace pellumo::desktop
