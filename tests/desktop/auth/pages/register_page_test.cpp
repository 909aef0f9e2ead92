// The registration page on the real registration flow: tabs, the invite field, the pretty-number
// hint, failures, the avatar and the done view.
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

#include "desktop/auth/pages/agreement_box.h"
#include "desktop/auth/pages/region_button.h"
#include "desktop/auth/pages/register_page.h"
#include "tests/desktop/auth/pages/pages_test_support.h"

namespace pellumo::desktop::testing {
namespace {

// Runs a real RegisterFlow and RegisterPage against scripted peer routes. Tests fill the fields
// directly, then submit() or a key sends them through the flow to the peer, and the result comes
// back as a signal that the page turns into a status text or the done view. Routes are set before
// the call that sends the request, for example before reset(), which loads the phone rules. This
// login carries a username, because the done view shows it.
const QByteArray kRegistered =
    R"({"user":{"user_id":"10086","nickname":"Ann","username":"ann_1"},"access_token":"a","refresh_token":"r"})";

class RegisterPageTest : public PagesTest {
 protected:
  // Hides the login-window pageOn() of the base class. The fixture owns the flow because the page
  // takes a raw pointer to it, and because a test can then emit the flow's signals itself.
  std::unique_ptr<RegisterPage> pageOn(bool inviteOnly) {
    flow = std::make_unique<RegisterFlow>(*api, kPagesDevice);
    auto page = std::make_unique<RegisterPage>(flow.get(), i18n, nullptr, inviteOnly);
    page->resize(400, 800);
    page->show();
    return page;
  }
  // The widgets of the form view in layout order, as far as they are not hidden.
  static QList<QWidget*> shownInOrder(RegisterPage& page) {
    // The nickname field is represented by its parent: y() is relative to the parent widget, so
    // the field's own value could not be compared with the other rows.
    QList<QWidget*> order{page.phoneRow(), page.codeRow(), page.inviteField(), page.nicknameField()->parentWidget(),
                          page.passwordField(), page.bindPhoneNote(), page.agreementBox()};
    QList<QWidget*> shown;
    for (QWidget* w : order) {
      // isHidden() reports whether the widget itself was hidden, whether or not its window is on
      // screen.
      if (!w->isHidden()) shown.append(w);
    }
    // Sorting by y() makes the result follow the real layout, not the order of the list above.
    std::sort(shown.begin(), shown.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
    return shown;
  }
  std::unique_ptr<RegisterFlow> flow;
};

TEST_F(RegisterPageTest, TabsMoveThePhoneRowsBelowTheNoteOnTheInviteTab) {
  auto page = pageOn(false);
  QCoreApplication::processEvents();
  EXPECT_EQ(shownInOrder(*page), (QList<QWidget*>{page->phoneRow(), page->codeRow(), page->nicknameField()->parentWidget(),
                                                 page->passwordField(), page->agreementBox()}));
  page->setInviteMode(true);
  // Moved rows get their new positions when the layout runs, so events are processed before y() is
  // read again.
  QCoreApplication::processEvents();
  EXPECT_EQ(shownInOrder(*page),
            (QList<QWidget*>{page->inviteField(), page->nicknameField()->parentWidget(), page->passwordField(),
                             page->bindPhoneNote(), page->phoneRow(), page->codeRow(), page->agreementBox()}));
}

TEST_F(RegisterPageTest, InviteOnlyLoadsNoPhoneRules) {
  auto page = pageOn(true);
  page->reset();
  // A rules request would need time to arrive; checking at once would pass even if one had been
  // sent.
  settle();
  EXPECT_TRUE(peer.requestsTo("/v1/auth/register/rules").isEmpty());
  EXPECT_TRUE(page->isInviteMode());
  EXPECT_TRUE(page->bindPhoneNote()->isHidden());

  // This is the counter-check: the same reset() on a page with the phone tab does ask for the
  // rules.
  auto open = pageOn(false);
  open->reset();
  ASSERT_TRUE(TestPeer::waitFor([&] { return !peer.requestsTo("/v1/auth/register/rules").isEmpty(); }));
}

// The limit holds while the field would contain digits only. The "7" is refused at six digits, but
// the "a" is accepted because the code is then no longer numeric.
TEST_F(RegisterPageTest, NumericInviteCodesStopAtSixTypedDigits) {
  auto page = pageOn(false);
  page->setInviteMode(true);
  QLineEdit* field = page->inviteField();
  field->setFocus();
  QTest::keyClicks(field, QStringLiteral("1234567"));
  EXPECT_EQ(field->text(), QStringLiteral("123456"));
  QTest::keyClicks(field, QStringLiteral("a"));
  EXPECT_EQ(field->text(), QStringLiteral("123456a"));
  field->setText(QStringLiteral("123456"));
  // Typing over a selected digit keeps the length at six, so the limit must allow for the
  // selection: "1" becomes "9".
  field->setSelection(0, 1);
  QTest::keyClicks(field, QStringLiteral("9"));
  EXPECT_EQ(field->text(), QStringLiteral("923456"));
  field->setText(QStringLiteral("12345678"));  // pasted text goes in whole
  EXPECT_EQ(field->text(), QStringLiteral("12345678"));
}

TEST_F(RegisterPageTest, PrettyNumbersAreHintedByTheServersRun) {
  // The run length of 4 comes from this reply, and reset() fetches it, so the route has to exist
  // first.
  peer.route("GET", "/v1/auth/register/rules", ok(R"({"pretty_phone_run":4,"block_pretty_phone":true})"));
  auto page = pageOn(false);
  page->reset();
  settle();
  struct Case {
    QString region;
    QString number;
    bool hint;
  };
  // A run is at least four neighbouring digits that are equal or go up or down by one. 13902468135
  // climbs in steps of two and 2029990193 has only three nines, so neither gets a hint. For Hong
  // Kong, 852 followed by 22213579 would show four twos in a row, but only the three in the number
  // itself count.
  const QList<Case> cases{
      {QStringLiteral("CN"), QStringLiteral("13888881234"), true},    // equal digits
      {QStringLiteral("CN"), QStringLiteral("13912345678"), true},    // ascending
      {QStringLiteral("CN"), QStringLiteral("13987650123"), true},    // descending
      {QStringLiteral("CN"), QStringLiteral("13902468135"), false},
      {QStringLiteral("US"), QStringLiteral("2025550193"), false},
      {QStringLiteral("US"), QStringLiteral("2029990193"), false},    // three only
      {QStringLiteral("US"), QStringLiteral("2029999193"), true},
      // +852 has a three-digit country code: its last "2" is not part of the number's run.
      {QStringLiteral("HK"), QStringLiteral("22213579"), false},
      {QStringLiteral("HK"), QStringLiteral("22221357"), true},
  };
  for (const Case& c : cases) {
    // The region is set before the number, so that the number is judged under the right country
    // code.
    page->regionButton()->setRegion(c.region);
    page->phoneField()->setText(c.number);
    EXPECT_EQ(page->statusText() == i18n.tr(QStringLiteral("register.pretty_phone_hint")), c.hint)
        << c.region.toStdString() << ' ' << c.number.toStdString();
    // An empty field keeps the number and hint of this case out of the next one, which starts by
    // changing the region.
    page->phoneField()->clear();
  }
  // The address contains "1111", a run of four, but it is not a phone number.
  page->phoneField()->setText(QStringLiteral("a1111@example.com"));
  EXPECT_TRUE(page->statusText().isEmpty());
}

TEST_F(RegisterPageTest, PrettyHintNeverReplacesAFailure) {
  peer.route("GET", "/v1/auth/register/rules", ok(R"({"pretty_phone_run":4,"block_pretty_phone":true})"));
  auto page = pageOn(false);
  page->reset();
  settle();
  page->regionButton()->setRegion(QStringLiteral("CN"));
  // This number has no run of four, so the hint cannot be the reason for any text seen below.
  page->phoneField()->setText(QStringLiteral("1390246813"));
  page->submit();  // agreement not ticked
  EXPECT_EQ(page->statusText(), i18n.tr(QStringLiteral("login.agree_required")));
  // The phone tab is already open, yet the call still clears the failure. The second look at the
  // number finds nothing to hint at, so the status stays empty.
  page->setInviteMode(false);  // clears the status, then looks again
  EXPECT_TRUE(page->statusText().isEmpty());
}

TEST_F(RegisterPageTest, EditingTheTargetClearsTheCodeOnlyWhenItReallyChanges) {
  auto page = pageOn(false);
  page->regionButton()->setRegion(QStringLiteral("CN"));
  page->phoneField()->setText(QStringLiteral("13800000000"));
  page->codeField()->setText(QStringLiteral("123456"));
  // Spaces do not change the number behind the text, so the code typed for it stays.
  page->phoneField()->setText(QStringLiteral("138 0000 0000"));
  EXPECT_EQ(page->codeField()->text(), QStringLiteral("123456"));
  // The same digits under another country code are a different number, and a code sent to the old
  // one is of no use.
  page->regionButton()->setRegion(QStringLiteral("US"));
  EXPECT_TRUE(page->codeField()->text().isEmpty());
}

TEST_F(RegisterPageTest, FailuresAreWordedPerField) {
  auto page = pageOn(false);
  struct Case {
    int code;
    RegisterField field;
    QString nickname;
    QString text;
    bool goLogin;
  };
  // Code 1001 alone says too little, so the page words it by the field. For the nickname it also
  // looks at the text: empty gives one message, anything else, even "x", the other.
  const QList<Case> cases{
      {-1, RegisterField::None, QString(), i18n.tr(QStringLiteral("common.network_error")), false},
      {2017, RegisterField::None, QString(), i18n.errorText(2017), true},
      {1001, RegisterField::Nickname, QString(), i18n.tr(QStringLiteral("register.nickname_empty")), false},
      {1001, RegisterField::Nickname, QStringLiteral("x"), i18n.tr(QStringLiteral("register.nickname_too_long")), false},
      {1001, RegisterField::Password, QString(), i18n.tr(QStringLiteral("password.rule_invalid")), false},
      {1001, RegisterField::Target, QString(), i18n.tr(QStringLiteral("login.phone_invalid")), false},
      {1001, RegisterField::Code, QString(), i18n.tr(QStringLiteral("login.code_invalid")), false},
      {1002, RegisterField::InviteCode, QString(), i18n.tr(QStringLiteral("invite.too_many_attempts")), false},
      {1001, RegisterField::InviteCode, QString(), i18n.tr(QStringLiteral("invite.invalid_format")), false},
  };
  for (const Case& c : cases) {
    // The nickname must be in place before the signal, because the page reads the field while it
    // handles the failure.
    page->nicknameField()->setText(c.nickname);
    emit flow->failed(c.code, c.field);
    EXPECT_EQ(page->statusText(), c.text) << c.code;
    // The link is checked in each row, so the rows after 2017 also prove that it is hidden again.
    EXPECT_EQ(!page->goLoginLink()->isHidden(), c.goLogin) << c.code;
  }
}

TEST_F(RegisterPageTest, AlreadyRegisteredLeadsToLoginWithTheNormalisedAccount) {
  peer.route("POST", "/v1/auth/register/phone", refusal(2017));
  auto page = pageOn(false);
  QSignalSpy goLogin(page.get(), &RegisterPage::goLoginRequested);
  page->regionButton()->setRegion(QStringLiteral("CN"));
  // The spaces are typed on purpose: both the request and the signal to the login page must carry
  // +8613800000000.
  page->phoneField()->setText(QStringLiteral("138 0000 0000"));
  page->codeField()->setText(QStringLiteral("123456"));
  page->nicknameField()->setText(QStringLiteral("Ann"));
  page->passwordField()->setText(QStringLiteral("secret1"));
  page->agreementBox()->setChecked(true);
  page->submit();
  ASSERT_TRUE(TestPeer::waitFor([&] { return !page->goLoginLink()->isHidden(); }));
  EXPECT_EQ(jsonBody(peer.requestsTo("/v1/auth/register/phone").first()).value(QStringLiteral("target")).toString(),
            QStringLiteral("+8613800000000"));
  page->goLoginLink()->click();
  // An assertion, because the next line reads the first entry of the spy.
  ASSERT_EQ(goLogin.size(), 1);
  EXPECT_EQ(goLogin.first().first().toString(), QStringLiteral("+8613800000000"));
}

TEST_F(RegisterPageTest, InviteRegistrationWithoutPhoneAndTheDoneView) {
  peer.route("POST", "/v1/auth/register/invite", ok(kRegistered));
  auto page = pageOn(false);
  QList<QPair<LoginInfo, QString>> finished;
  QObject::connect(page.get(), &RegisterPage::finished, page.get(),
                   [&](const LoginInfo& info, const QString& avatar) { finished.append({info, avatar}); });
  page->setInviteMode(true);
  page->inviteField()->setText(QStringLiteral("AB12CD34"));
  page->nicknameField()->setText(QStringLiteral("Ann"));
  page->passwordField()->setText(QStringLiteral("secret1"));
  page->agreementBox()->setChecked(true);
  // Return in the password field has to submit the form just as submit() does.
  QTest::keyClick(page->passwordField(), Qt::Key_Return);
  ASSERT_TRUE(TestPeer::waitFor([&] { return page->isDoneViewShowing(); }));
  const QJsonObject body = jsonBody(peer.requestsTo("/v1/auth/register/invite").first());
  EXPECT_EQ(body.value(QStringLiteral("invite_code")).toString(), QStringLiteral("AB12CD34"));
  // With no phone number entered the key is left out altogether, not sent with an empty value.
  EXPECT_FALSE(body.contains(QStringLiteral("phone")));
  EXPECT_EQ(page->usernameLabel()->text(), QStringLiteral("ann_1"));
  EXPECT_TRUE(finished.isEmpty());  // nothing until the user enters
  // The done view comes first and `finished` only with this click, so the user can see the
  // username before the window moves on.
  page->enterButton()->click();
  ASSERT_EQ(finished.size(), 1);
  EXPECT_EQ(finished.first().first.user_id, QStringLiteral("10086"));
  // No picture was chosen, so the avatar path that goes along is empty.
  EXPECT_TRUE(finished.first().second.isEmpty());
  page->reset();
  EXPECT_FALSE(page->isDoneViewShowing());
}

TEST_F(RegisterPageTest, AvatarPictureIsTakenOnlyWhenItDecodes) {
  auto page = pageOn(false);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString broken = dir.filePath(QStringLiteral("broken.png"));
  QFile file(broken);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not a picture");
  // Closing writes the buffered bytes to disk before the page reads the file.
  file.close();
  // The name ends in .png but the content is no picture, so judging by the extension would not be
  // enough.
  EXPECT_FALSE(page->useAvatarFile(broken));
  EXPECT_EQ(page->statusText(), i18n.tr(QStringLiteral("group.invalid_avatar")));
  EXPECT_TRUE(page->avatarPath().isEmpty());

  const QString good = dir.filePath(QStringLiteral("wide.png"));
  QImage image(120, 60, QImage::Format_ARGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(good));
  EXPECT_TRUE(page->useAvatarFile(good));
  EXPECT_EQ(page->avatarPath(), good);
  // A picture that decodes also clears the message left by the broken one.
  EXPECT_TRUE(page->statusText().isEmpty());
  auto* avatar = page->findChild<QToolButton*>(QStringLiteral("registerAvatar"));
  ASSERT_NE(avatar, nullptr);
  // The "+" stands in for a missing picture: it gives way to the icon here and comes back with
  // reset().
  EXPECT_TRUE(avatar->text().isEmpty());
  EXPECT_FALSE(avatar->icon().isNull());
  page->reset();
  EXPECT_TRUE(page->avatarPath().isEmpty());
  EXPECT_EQ(avatar->text(), QStringLiteral("+"));
}

TEST_F(RegisterPageTest, CodeRequestNeedsAUsableNumber) {
  peer.route("POST", "/v1/auth/code", ok(R"({"resend_after_s":60})"));
  auto page = pageOn(false);
  // The empty field and the "12" below are turned down before anything is sent, which is why the
  // peer has seen a single request at the end.
  page->codeButton()->click();
  EXPECT_EQ(page->statusText(), i18n.tr(QStringLiteral("login.phone_invalid")));
  page->phoneField()->setText(QStringLiteral("12"));
  page->codeButton()->click();
  EXPECT_EQ(page->statusText(), i18n.tr(QStringLiteral("login.phone_invalid")));
  page->regionButton()->setRegion(QStringLiteral("CN"));
  page->phoneField()->setText(QStringLiteral("13800000000"));
  page->codeButton()->click();
  ASSERT_TRUE(TestPeer::waitFor([&] { return page->statusText() == i18n.tr(QStringLiteral("login.code_sent")); }));
  // The button stays disabled during the resend wait of 60 seconds from the reply. The cooldowns
  // live in a shared instance, which SetUp() clears so that no other test can block this request.
  EXPECT_FALSE(page->codeButton()->isEnabled());
  EXPECT_EQ(peer.requestsTo("/v1/auth/code").size(), 1);
}

}  // namespace
}  // namespace pellumo::desktop::testing
