/*
 * Drives a theme controller through a stored preference and a simulated system scheme, and checks
 * which mode it resolves and what it installs on the application. The palette, the style sheet,
 * the theme overrides and the ui/theme setting are shared by the whole program, so the fixture
 * resets them around its tests. System changes enter as events sent to the application object.
 * Results are read from the recorded themeChanged values, the installed sheet and the application
 * palette. The last test runs a real event loop and judges popups by the pixels they draw.
 */
#include "desktop/ui/theme_controller.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QHash>
#include <QImage>
#include <QMenu>
#include <QVBoxLayout>
#include <QSettings>
#include <QTimer>
#include <QWidget>

#include "desktop/ui/app_style_sheet.h"
#include "desktop/ui/color_scheme_source.h"
#include "desktop/ui/popup_corners.h"
#include "desktop/ui/theme_palette.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

// Records every value a signal carries.
template <typename T>
struct Recorder {
  template <typename Sender, typename Signal>
  Recorder(Sender* sender, Signal signal) {
    // With context as the receiver the connection ends together with the recorder, so a later emit
    // does not reach the captured this.
    QObject::connect(sender, signal, &context, [this](T value) { values.push_back(value); });
  }
  // Cast to int so that it compares with plain literals in the checks without mixing signed and
  // unsigned.
  [[nodiscard]] int count() const { return static_cast<int>(values.size()); }
  QObject context;
  std::vector<T> values;
};

// The selector matches no object name used here, so installing this sheet alters no look, while
// its text still differs from a built one.
const QString kMarker = QStringLiteral("#untouched { color: red; }");

class ThemeControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    // Taken before a test installs a theme, so TearDown can put the program's own palette back.
    palette_ = QApplication::palette();
    // The overrides belong to no controller and outlive a test: without this, the bgPage set by
    // ForcedApplyPicksUpNewOverrides would reach the cases after it.
    setThemeOverrides({}, {});
    QSettings().remove(QStringLiteral("ui/theme"));
    systemDark_ = false;
  }
  void TearDown() override {
    qApp->setStyleSheet(QString());
    // Later cases in this program read the application's palette.
    QApplication::setPalette(palette_);
    QSettings().remove(QStringLiteral("ui/theme"));
  }

  // A controller whose "system" is a palette this test controls.
  std::unique_ptr<ThemeController> makeController() {
    // The controller starts from the preference stored at this point, so a test that needs one
    // saves it before calling.
    auto controller = std::make_unique<ThemeController>();
    // The reader looks at systemDark_ on each call, so changing the flag is enough to change the
    // simulated system. A QPalette made from one colour derives the others: light text over
    // #202020, dark text over #F0F0F0. That contrast is what the source judges by.
    controller->colorSchemeSource()->setSystemPaletteReader([this] {
      return systemDark_ ? QPalette(QColor("#202020")) : QPalette(QColor("#F0F0F0"));
    });
    return controller;
  }

  // The platform changes its scheme: the application object hears of a theme change.
  void switchSystem(bool dark) {
    // The flag must change before the event goes out, because handling the event reads the palette
    // again. sendEvent returns after delivery, so a test can check the outcome on its next line.
    systemDark_ = dark;
    QEvent event(QEvent::ThemeChange);
    QCoreApplication::sendEvent(qApp, &event);
  }

  // Marks what is installed so a later install shows.
  static void markInstalled() { qApp->setStyleSheet(kMarker); }
  // Comparing with the marker also reveals an install of the same theme, which comparing the
  // sheets before and after would miss.
  static bool installedSince() { return qApp->styleSheet() != kMarker; }

  bool systemDark_ = false;
  QPalette palette_;
};

// The mode is light both before and after, and apply() still emits: it reports an install, not a
// change of mode.
TEST_F(ThemeControllerTest, FirstApplyInstallsPaletteAndSheetAndEmits) {
  auto controller = makeController();
  Recorder<bool> spy(controller.get(), &ThemeController::themeChanged);
  EXPECT_FALSE(controller->isDark());
  controller->apply();
  ASSERT_EQ(spy.count(), 1);
  EXPECT_FALSE(spy.values.at(0));
  EXPECT_EQ(qApp->styleSheet(), buildAppStyleSheet(themeColor(false)));
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), themeColor(false).bgPage);
}

// In the first two rows the system says the opposite of the preference, so following the system by
// mistake would fail them. Under System the requested scheme is Unknown, which forces neither
// side.
TEST_F(ThemeControllerTest, PreferenceDecidesOverTheSystemAndRequestsTheScheme) {
  struct Case {
    ThemePreference preference;
    bool systemDark;
    bool dark;
    ColorScheme requested;
  } cases[] = {
      {ThemePreference::Light, true, false, ColorScheme::Light},
      {ThemePreference::Dark, false, true, ColorScheme::Dark},
      {ThemePreference::System, true, true, ColorScheme::Unknown},
      {ThemePreference::System, false, false, ColorScheme::Unknown},
  };
  for (const Case& c : cases) {
    saveThemePreference(c.preference);
    systemDark_ = c.systemDark;
    auto controller = makeController();
    controller->apply();
    EXPECT_EQ(controller->isDark(), c.dark) << static_cast<int>(c.preference);
    EXPECT_EQ(controller->colorSchemeSource()->requestedColorScheme(), c.requested);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), themeColor(c.dark).bgPage);
  }
}

// The simulated system stays light here, so a dark result can only come from the provider. An
// explicit Light preference still wins over it.
TEST_F(ThemeControllerTest, DarkProviderReplacesTheSystemAnswer) {
  auto controller = makeController();
  controller->setDarkProvider([] { return true; });
  controller->apply();
  EXPECT_TRUE(controller->isDark());
  controller->setPreference(ThemePreference::Light);
  EXPECT_FALSE(controller->isDark());
}

TEST_F(ThemeControllerTest, SystemChangeIsFollowedOnlyUnderTheSystemPreference) {
  auto controller = makeController();
  controller->apply();
  Recorder<bool> spy(controller.get(), &ThemeController::themeChanged);

  switchSystem(true);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_TRUE(spy.values.at(0));
  EXPECT_TRUE(controller->isDark());

  controller->setPreference(ThemePreference::Dark);  // same resolved mode: nothing installed
  EXPECT_EQ(spy.count(), 1);
  // The signal count alone would not show an install made without an emit, so the sheet is marked
  // as well.
  markInstalled();
  switchSystem(false);
  EXPECT_EQ(spy.count(), 1);
  EXPECT_TRUE(controller->isDark());
  EXPECT_FALSE(installedSince());
}

// An event alone is no reason to install: the resolved mode has to differ from the one in place.
TEST_F(ThemeControllerTest, SystemChangeToTheSameModeInstallsNothing) {
  auto controller = makeController();
  controller->apply();
  Recorder<bool> spy(controller.get(), &ThemeController::themeChanged);
  markInstalled();
  // A palette event that leaves the scheme light.
  QEvent event(QEvent::ThemeChange);
  QCoreApplication::sendEvent(qApp, &event);
  EXPECT_EQ(spy.count(), 0);
  EXPECT_FALSE(installedSince());
}

TEST_F(ThemeControllerTest, SetPreferenceAppliesOnlyWhenTheModeChanges) {
  auto controller = makeController();
  controller->apply();
  Recorder<bool> spy(controller.get(), &ThemeController::themeChanged);

  markInstalled();
  controller->setPreference(ThemePreference::System);  // unchanged preference
  EXPECT_EQ(spy.count(), 0);
  EXPECT_FALSE(installedSince());

  controller->setPreference(ThemePreference::Light);  // new preference, same resolved mode
  EXPECT_EQ(spy.count(), 0);
  EXPECT_FALSE(installedSince());
  // Although nothing was installed, the request to the platform and the stored setting must follow
  // the new preference, or the next system change or program start would act on the old one.
  EXPECT_EQ(controller->colorSchemeSource()->requestedColorScheme(), ColorScheme::Light);
  EXPECT_EQ(QSettings().value("ui/theme").toString(), "light");

  controller->setPreference(ThemePreference::Dark);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_TRUE(spy.values.at(0));
  EXPECT_TRUE(installedSince());
  EXPECT_EQ(qApp->styleSheet(), buildAppStyleSheet(themeColor(true)));
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), themeColor(true).bgPage);
}

// System is already the preference, a case that does nothing once a theme is installed. Here
// nothing has been installed yet, so the call has to apply.
TEST_F(ThemeControllerTest, SetPreferenceBeforeAnyApplyApplies) {
  auto controller = makeController();
  Recorder<bool> spy(controller.get(), &ThemeController::themeChanged);
  controller->setPreference(ThemePreference::System);
  EXPECT_EQ(spy.count(), 1);
}

// Unlike setPreference, apply() does not compare modes. A caller relies on that after changing
// something other than the mode, such as the overrides.
TEST_F(ThemeControllerTest, TwoAppliesInstallTwiceWithTheSameValue) {
  auto controller = makeController();
  Recorder<bool> spy(controller.get(), &ThemeController::themeChanged);
  controller->apply();
  markInstalled();
  controller->apply();
  ASSERT_EQ(spy.count(), 2);
  EXPECT_EQ(spy.values.at(0), spy.values.at(1));
  EXPECT_TRUE(installedSince());
}

TEST_F(ThemeControllerTest, ForcedApplyPicksUpNewOverrides) {
  auto controller = makeController();
  controller->apply();
  // The first map holds the light overrides and the second the dark ones. Setting them installs
  // nothing by itself; the apply() after it does.
  setThemeOverrides({{"bgPage", QColor("#123456")}}, {});
  controller->apply();
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor("#123456"));
  // Matched as exact text, so a change of spacing or selector in the built sheet fails here as
  // well.
  EXPECT_TRUE(qApp->styleSheet().contains("#chatLockGate { background: #123456; }"));
}

TEST_F(ThemeControllerTest, PreferenceIsStoredUnderUiThemeAndSystemRemovesIt) {
  saveThemePreference(ThemePreference::Dark);
  EXPECT_EQ(QSettings().value("ui/theme").toString(), "dark");
  EXPECT_EQ(loadThemePreference(), ThemePreference::Dark);
  // System is stored as the absence of the key, and a missing key loads as System again.
  saveThemePreference(ThemePreference::System);
  EXPECT_FALSE(QSettings().contains("ui/theme"));
  EXPECT_EQ(loadThemePreference(), ThemePreference::System);
  // Names are matched with their case, so "Dark" is not "dark" and falls back to System.
  QSettings().setValue("ui/theme", "Dark");  // not exactly a stored name
  EXPECT_EQ(loadThemePreference(), ThemePreference::System);
  QSettings().setValue("ui/theme", "light");
  auto controller = makeController();
  EXPECT_EQ(controller->preference(), ThemePreference::Light);
}

TEST_F(ThemeControllerTest, ColorSchemeSourceReadsThePaletteContrast) {
  ColorSchemeSource source;
  Recorder<ColorScheme> spy(&source, &ColorSchemeSource::colorSchemeChanged);
  QPalette palette;
  palette.setColor(QPalette::Window, QColor("#303030"));
  palette.setColor(QPalette::WindowText, QColor("#F0F0F0"));
  // Captured by reference, so the colours changed further down are seen the next time the source
  // reads.
  source.setSystemPaletteReader([&palette] { return palette; });
  EXPECT_EQ(source.colorScheme(), ColorScheme::Dark);
  palette.setColor(QPalette::Window, QColor("#FAFAFA"));
  palette.setColor(QPalette::WindowText, QColor("#101010"));
  QEvent event(QEvent::ApplicationPaletteChange);
  QCoreApplication::sendEvent(qApp, &event);
  EXPECT_EQ(source.colorScheme(), ColorScheme::Light);
  // One report comes from setting the reader, which made the source dark, and one from the palette
  // event, which made it light. The recorder is connected before both.
  EXPECT_EQ(spy.count(), 2);
  source.setColorScheme(ColorScheme::Dark);  // a request changes nothing on this platform
  EXPECT_EQ(source.colorScheme(), ColorScheme::Light);
  EXPECT_EQ(source.requestedColorScheme(), ColorScheme::Dark);
}

TEST_F(ThemeControllerTest, DefaultSourceIgnoresTheInstalledApplicationPalette) {
  ColorSchemeSource source;
  const ColorScheme before = source.colorScheme();
  // Installs the theme opposite to the scheme just read: light before gives the dark palette. A
  // source that read the application's palette would take the program's own theme for the system's
  // and flip.
  QApplication::setPalette(applyThemePalette(themeColor(before == ColorScheme::Light)));
  source.refresh();
  EXPECT_EQ(source.colorScheme(), before);
}

}  // namespace
}  // namespace pellumo::desktop

namespace pellumo::desktop {
namespace {

// The colour most pixels of a picture share.
QColor dominantColourOf(const QImage& image) {
  // Samples every second pixel both ways, about a quarter of the picture. The alpha byte is forced
  // to ff so that 0x80202020 and 0xff202020 count as one colour.
  QHash<QRgb, int> counts;
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) ++counts[image.pixel(x, y) | 0xff000000u];
  }
  QRgb best = 0;
  // Starting below zero lets the first entry win; on a tie the one met first stays. A picture
  // without pixels leaves best at 0, which comes back as black.
  int most = -1;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    if (it.value() > most) { most = it.value(); best = it.key(); }
  }
  return QColor::fromRgb(best);
}

// processEvents leaves objects waiting under deleteLater alone, so their deletion is requested by
// type. The rounds repeat because handling one event can post others, such as a layout request
// followed by a repaint.
void settleEvents() {
  for (int i = 0; i < 6; ++i) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

void switchWhileRunning(ThemeController& controller);

// Popups and dialogs made in the light theme and shown after a switch to dark are drawn dark.
TEST_F(ThemeControllerTest, PopupsMadeBeforeASwitchAreDrawnInTheNewTheme) {
  // Saved before the controller is made, so the start is light whatever the system says.
  saveThemePreference(ThemePreference::Light);
  auto controller = makeController();
  controller->apply();
  // The switch comes while the program runs its event loop, as a user's does.
  QTimer::singleShot(0, qApp, [&controller] {
    // A failed ASSERT_TRUE in there returns from that function only, so quit() is still reached
    // and exec() comes back.
    switchWhileRunning(*controller);
    QCoreApplication::quit();
  });
  QApplication::exec();
}

// Each popup is first shown and hidden in the light theme, so that it is already styled and may
// hold on to light colours, and is then shown again after the switch and grabbed.
void switchWhileRunning(ThemeController& controller_) {
  auto* controller = &controller_;
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* combo = new QComboBox(&window);
  combo->addItems({QStringLiteral("Light"), QStringLiteral("Dark"), QStringLiteral("System")});
  layout->addWidget(combo);
  window.resize(300, 200);
  window.show();
  settleEvents();
  // A combo box builds its popup list when it is first needed, so opening it here makes the list
  // exist before the switch.
  combo->showPopup();
  settleEvents();
  combo->hidePopup();
  settleEvents();
  // Declared after its parent, so it is destroyed first and leaves the window's children before
  // the window deletes them. The layout and the combo box are on the heap because the window owns
  // them.
  QMenu menu(&window);
  menu.setObjectName(QStringLiteral("roundMenu"));
  applyPopupCorners(&menu);
  menu.addAction(QStringLiteral("Pin"));
  menu.addAction(QStringLiteral("Delete"));
  menu.popup(window.mapToGlobal(QPoint(10, 10)));
  settleEvents();
  menu.hide();
  QFileDialog files(&window);
  // Only the dialog Qt draws itself takes the application's palette and sheet and can be grabbed;
  // a native one is drawn by the platform.
  files.setOption(QFileDialog::DontUseNativeDialog);
  files.show();
  settleEvents();
  files.hide();
  settleEvents();

  controller->setPreference(ThemePreference::Dark);
  settleEvents();
  // Lightness runs from 0 to 255. The built-in card colours lie far from the middle, #FFFFFF at
  // 255 and #2A2A2B at about 42, so the split needs no fine tuning.
  const auto isDark = [](const QColor& colour) { return colour.lightness() < 128; };

  combo->showPopup();
  settleEvents();
  // The view sits inside a popup window of its own, and grabbing that window includes the frame
  // around the list. Visibility is asserted first, since a hidden list would prove nothing.
  QWidget* list = combo->view()->window();
  ASSERT_TRUE(list->isVisible());
  EXPECT_TRUE(isDark(dominantColourOf(list->grab().toImage()))) << dominantColourOf(list->grab().toImage()).name().toStdString();
  // Checks the palette the view holds, apart from the pixels, which a style sheet could darken on
  // its own.
  EXPECT_TRUE(isDark(combo->view()->palette().color(QPalette::Base)));
  combo->hidePopup();

  menu.popup(window.mapToGlobal(QPoint(10, 10)));
  settleEvents();
  EXPECT_TRUE(isDark(dominantColourOf(menu.grab().toImage()))) << dominantColourOf(menu.grab().toImage()).name().toStdString();
  menu.hide();

  // A menu made after the switch is the control: if it fails too, the dark styling of menus is at
  // fault and not the switching of existing ones.
  QMenu fresh(&window);
  fresh.setObjectName(QStringLiteral("roundMenu"));
  applyPopupCorners(&fresh);
  fresh.addAction(QStringLiteral("Pin"));
  fresh.popup(window.mapToGlobal(QPoint(10, 10)));
  settleEvents();
  EXPECT_TRUE(isDark(dominantColourOf(fresh.grab().toImage()))) << dominantColourOf(fresh.grab().toImage()).name().toStdString();
  fresh.hide();

  files.show();
  settleEvents();
  EXPECT_TRUE(isDark(dominantColourOf(files.grab().toImage()))) << dominantColourOf(files.grab().toImage()).name().toStdString();
  files.hide();
}

}  // namespace
}  // namespace pellumo::desktop
