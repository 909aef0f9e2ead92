// Writes pictures of the shared widgets and of all line icons, light and dark, into
// <build>/gallery/ so that anyone can look at them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>
#include <QVBoxLayout>

#include "desktop/ui/corner_mask.h"
#include "desktop/ui/empty_hint.h"
#include "desktop/ui/flow_layout.h"
#include "desktop/ui/line_icon_set.h"
#include "desktop/ui/line_icons.h"
#include "desktop/ui/overlay_scroll_bar.h"
#include "desktop/ui/rounded_menu_delegate.h"
#include "desktop/ui/settings_rows.h"
#include "desktop/ui/theme_controller.h"
#include "desktop/ui/theme_palette.h"
#include "desktop/ui/tick_slider.h"
#include "desktop/ui/toggle_switch.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

// The folder is a sibling of the temporary one: a value of build/tmp gives build/gallery.
// cleanPath() resolves the ".." as text, and mkpath() also succeeds when the folder is already
// there, so each test can call this.
QString galleryDir() {
  const QString tmp = qEnvironmentVariable("PELLUMO_TEST_TMP", QDir::tempPath());
  const QString dir = QDir::cleanPath(tmp + QStringLiteral("/../gallery"));
  QDir().mkpath(dir);
  return dir;
}

// The parameter is the theme, true for dark, and each test runs once with each value. SetUp()
// changes state of the whole application, which TearDown() has to put back for the tests that
// follow in the same process.
class UiGalleryTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    test::qtApp();
    setThemeOverrides({}, {});
    dark_ = GetParam();
    // The preference is stored before the controller is made and applied, so that the theme of
    // this run is already in the settings by then.
    saveThemePreference(dark_ ? ThemePreference::Dark : ThemePreference::Light);
    controller_ = std::make_unique<ThemeController>();
    controller_->apply();
    // Draws a plain ring as the logo. For a target 96 wide the pen is 8 and the inset 12; half the
    // pen reaches outwards, so the stroke stays 8 inside the edge and nothing is cut off.
    EmptyHint::setLogoPainter([](QPainter* p, const QRectF& target, const QColor& color) {
      p->setPen(QPen(color, target.width() / 12));
      p->setBrush(Qt::NoBrush);
      p->drawEllipse(target.adjusted(target.width() / 8, target.width() / 8, -target.width() / 8, -target.width() / 8));
    });
  }
  // The painter, the style sheet and the stored theme all outlive the fixture object, so each is
  // cleared here by hand.
  void TearDown() override {
    EmptyHint::setLogoPainter({});
    qApp->setStyleSheet(QString());
    QSettings().remove(QStringLiteral("ui/theme"));
  }

  // Shows the widget on a page-coloured host, lays it out and saves a picture of it.
  QImage save(QWidget* widget, const QString& name, QSize size) {
    widget->resize(size);
    widget->show();
    // Lets pending layout and show events run first, so that the picture has the children at their
    // final places.
    QCoreApplication::processEvents();
    const QImage image = widget->grab().toImage();
    const QString path = galleryDir() + u'/' + name + (dark_ ? QStringLiteral("_dark.png") : QStringLiteral("_light.png"));
    // A failed write marks the test as failed but still returns the picture, so the caller's own
    // checks run too.
    EXPECT_TRUE(image.save(path)) << path.toStdString();
    return image;
  }

  // Set from the parameter in SetUp(); it picks the palette of the icon sheet and the ending of
  // each file name, which keeps the two runs from overwriting each other.
  bool dark_ = false;
  std::unique_ptr<ThemeController> controller_;
};

TEST_P(UiGalleryTest, IconSheet) {
  const ThemePalette t = themeColor(dark_);
  constexpr int kCols = 10;
  constexpr int kCell = 88;
  // Rounds up so that a part-filled last row gets its space: 70 icons need 7 rows, 71 need 8.
  const int rows = (kLineIconCount + kCols - 1) / kCols;
  QImage sheet(kCols * kCell, rows * kCell, QImage::Format_ARGB32_Premultiplied);
  sheet.fill(t.chatPaneBg);
  QPainter p(&sheet);
  QFont font = p.font();
  font.setPixelSize(11);
  p.setFont(font);
  // Each cell of 88 holds two pictures of 36, at x 4..40 in the text colour and x 46..82 filled in
  // the brand colour. The id stands below them, at y 56..76, clear of the pictures' end at y 44.
  for (int id = 0; id < kLineIconCount; ++id) {
    const int x = (id % kCols) * kCell;
    const int y = (id / kCols) * kCell;
    p.drawPixmap(x + 4, y + 8, renderLineIcon(id, 36, t.textPrimary, 1.0, false));
    p.drawPixmap(x + 46, y + 8, renderLineIcon(id, 36, t.brand, 1.0, true));
    p.setPen(t.textSecondary);
    p.drawText(QRect(x, y + 56, kCell, 20), Qt::AlignCenter, QString::number(id));
  }
  // Painting must be finished before the image is saved and sampled.
  p.end();
  const QString path = galleryDir() + (dark_ ? QStringLiteral("/icons_dark.png") : QStringLiteral("/icons_light.png"));
  ASSERT_TRUE(sheet.save(path));
  // Sample: the solid dot (30) fills its centre with the brand colour in the filled column.
  const QColor centre = sheet.pixelColor((30 % kCols) * kCell + 46 + 18, (30 / kCols) * kCell + 8 + 18);
  EXPECT_EQ(centre, t.brand);
}

TEST_P(UiGalleryTest, ToggleSwitches) {
  QWidget page;
  auto* row = new QHBoxLayout(&page);
  // The four cover each pairing of state and enablement: off and on enabled, then off and on
  // disabled.
  for (int i = 0; i < 4; ++i) {
    auto* toggle = new ToggleSwitch(&page);
    toggle->setChecked(i % 2 == 1);
    toggle->setEnabled(i < 2);
    row->addWidget(toggle);
  }
  const QImage image = save(&page, QStringLiteral("toggle_switch"), QSize(180, 40));
  EXPECT_FALSE(image.isNull());
}

TEST_P(UiGalleryTest, TickSlider) {
  QWidget page;
  auto* layout = new QVBoxLayout(&page);
  auto* slider = new TickSlider(&page);
  // A style sheet can select a widget by its object name, so a changed name here could change the
  // picture without failing the test.
  slider->setObjectName(QStringLiteral("chatFontSlider"));
  // Both ends count, so this range has four positions and the value 1 is the second.
  slider->setRange(0, 3);
  slider->setValue(1);
  layout->addWidget(slider);
  save(&page, QStringLiteral("tick_slider"), QSize(260, 48));
}

TEST_P(UiGalleryTest, EmptyHints) {
  QWidget page;
  page.setObjectName(QStringLiteral("chatArea"));
  // Asks Qt to draw the background through the style, so that a background from a style sheet can
  // show behind the hints.
  page.setAttribute(Qt::WA_StyledBackground);
  auto* layout = new QHBoxLayout(&page);
  auto* icon = new EmptyHint(&page);
  // The two hints take different paths: this one shows a line icon by its id, the other calls the
  // logo painter set in SetUp().
  icon->setIcon(8, 64);
  icon->setText(QStringLiteral("No favourites yet"));
  auto* logo = new EmptyHint(&page);
  logo->setObjectName(QStringLiteral("contactEmptyHint"));
  logo->setLogo(96);
  logo->setText(QStringLiteral("Select a contact"));
  layout->addWidget(icon);
  layout->addWidget(logo);
  save(&page, QStringLiteral("empty_hint"), QSize(480, 260));
  EXPECT_TRUE(icon->hasIcon());
}

TEST_P(UiGalleryTest, OverlayScrollBarOverAList) {
  QListWidget list;
  list.setObjectName(QStringLiteral("conversationList"));
  for (int i = 0; i < 40; ++i) list.addItem(QStringLiteral("Conversation %1").arg(i + 1));
  OverlayScrollBar* bar = installOverlayScrollBar(&list, 77);
  // The list needs its size and a pass of the event loop before the next step, because the scroll
  // range depends on the laid-out items. Read earlier, the maximum could still be 0 and the list
  // would stay at the top.
  list.resize(240, 200);
  list.show();
  QCoreApplication::processEvents();
  // A third of the way down keeps the bar's handle away from both ends in the picture.
  list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum() / 3);
  EXPECT_TRUE(bar->isVisible());
  // The size is the one already set, so save() does not disturb the scroll position.
  save(&list, QStringLiteral("overlay_scroll_bar"), QSize(240, 200));
}

TEST_P(UiGalleryTest, RoundedMenu) {
  QListWidget list;
  for (const char* text : {"Favourites", "Moments", "Wallet", "Settings"}) list.addItem(QString::fromLatin1(text));
  auto* delegate = new RoundedMenuDelegate(&list);
  list.setCurrentRow(1);
  // The delegate is stepped by hand once the current row is set, so the picture does not depend on
  // how much time has passed.
  for (int i = 0; i < 10; ++i) delegate->step();
  save(&list, QStringLiteral("rounded_menu"), QSize(200, 140));
}

TEST_P(UiGalleryTest, SettingsRows) {
  QWidget page;
  page.setObjectName(QStringLiteral("settingsPage"));
  page.setAttribute(Qt::WA_StyledBackground);
  auto* layout = new QVBoxLayout(&page);
  layout->addWidget(settingsGroupHead(QStringLiteral("Notifications"), &page, QStringLiteral("How new messages reach you")));
  for (const char* text : {"Show notifications", "Play a sound", "Ring for calls"}) {
    auto* toggle = new ToggleSwitch(&page);
    toggle->setText(QString::fromLatin1(text));
    toggle->setChecked(true);
    // The switch is first put into a row of its own, which settingsRow() then wraps for the page.
    layout->addWidget(settingsRow(toggleRow(toggle, &page), &page));
  }
  layout->addWidget(settingsGroupHead(QStringLiteral("Chat"), &page));
  auto* sliderRow = new QHBoxLayout;
  auto* slider = new TickSlider(&page);
  slider->setObjectName(QStringLiteral("chatFontSlider"));
  slider->setRange(0, 3);
  slider->setValue(2);
  sliderRow->addWidget(slider);
  layout->addWidget(settingsRow(sliderRow, &page));
  layout->addStretch(1);
  // This gets nothing but the layout, so it has to come after the last row has been added.
  markSettingsGroupEnds(layout);
  save(&page, QStringLiteral("settings_rows"), QSize(360, 380));
}

TEST_P(UiGalleryTest, CornerMask) {
  QWidget window;
  window.setObjectName(QStringLiteral("navBar"));
  window.setAttribute(Qt::WA_StyledBackground);
  auto* host = new QWidget(&window);
  host->setObjectName(QStringLiteral("chatPanel"));
  host->setAttribute(Qt::WA_StyledBackground);
  // In a window of 300 by 180 this leaves 20 at each side and 10 above and below, so all four
  // corners show against the window. The companion covers x 100..260, the right part of the host
  // up to its edge.
  host->setGeometry(20, 10, 260, 160);
  auto* companion = new QWidget(host);
  companion->setGeometry(100, 0, 160, 160);
  new CornerMask(host, companion);
  save(&window, QStringLiteral("corner_mask"), QSize(300, 180));
}

TEST_P(UiGalleryTest, FlowLayoutOfButtons) {
  QWidget page;
  // Six buttons have to share a page 260 wide, which makes the picture the place to see how lines
  // wrap.
  auto* flow = new FlowLayout(&page, 8, 8);
  for (const char* text : {"Transfer", "Red packet", "Exchange", "Cash out", "History", "VIP"}) {
    auto* button = new QPushButton(QString::fromLatin1(text), &page);
    flow->addWidget(button);
  }
  save(&page, QStringLiteral("flow_layout"), QSize(260, 120));
}

TEST_P(UiGalleryTest, IconWidgets) {
  QWidget page;
  auto* layout = new QHBoxLayout(&page);
  auto* search = new QLineEdit(&page);
  search->setObjectName(QStringLiteral("contactSearch"));
  search->setPlaceholderText(QStringLiteral("Search"));
  installSearchLeadIcon(search, true);
  layout->addWidget(search);
  // These are the ids printed under the icons on the icon sheet, where each can be looked up.
  for (int id : {65, 79, 64, 41}) {
    auto* button = new QToolButton(&page);
    button->setObjectName(QStringLiteral("chatInfoButton"));
    setButtonLineIcon(button, id, 20);
    layout->addWidget(button);
  }
  auto* label = new QLabel(&page);
  setLabelLineIcon(label, 52, 14, label);
  layout->addWidget(label);
  auto* settingsWindow = new QWidget(&page);
  // The combo box gets a named parent of its own, so style rules for descendants of that name can
  // reach it.
  settingsWindow->setObjectName(QStringLiteral("settingsWindow"));
  auto* combo = new QComboBox(settingsWindow);
  combo->addItem(QStringLiteral("English"));
  (new QHBoxLayout(settingsWindow))->addWidget(combo);
  layout->addWidget(settingsWindow);
  // The frame is 16:9 and the thumbnail asked for is 4:3, so the picture shows how the differing
  // shapes are brought together.
  QImage frame(320, 180, QImage::Format_RGB32);
  frame.fill(QColor("#5A7D9A"));
  auto* poster = new QLabel(&page);
  poster->setPixmap(videoThumbnailPixmap(frame, QSize(96, 72), 1.0, QStringLiteral("0:15")));
  layout->addWidget(poster);
  save(&page, QStringLiteral("icon_widgets"), QSize(660, 96));
}

// The generator gives readable endings, as in Themes/UiGalleryTest.IconSheet/Dark, in place of an
// index.
INSTANTIATE_TEST_SUITE_P(Themes, UiGalleryTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace pellumo::desktop
