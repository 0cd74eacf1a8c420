// Every page and dialog of the real window, rendered offscreen in each skin and read back as
// pixels: each text must stand out from what is behind it (WCAG AA, 4.5:1), fit its control,
// and no two controls of a layout may overlap. With MW_SCREENSHOT_DIR set, each rendered
// page and dialog is saved there as well (scripts/screenshots.sh).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAccessible>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QEnterEvent>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedLayout>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <map>

#include "platform/emulator/mouse_emulator.h"
#include "app/qt/gui_app.h"
#include "platform/qt/mouse_picture.h"
#include "platform/qt/skin.h"
#include "tests/device/fixtures.h"
#include "tests/test_support.h"

namespace mw {
namespace {

// ------------------------------------------------------------------ reading pixels

double Luminance(QRgb c) {
  auto channel = [](int v) {
    const double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double ContrastRatio(QRgb a, QRgb b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct Ink {
  QRgb text = 0, background = 0;
  double ratio = 0;
  bool found = false;
};

// The background is the commonest colour of the text's box; the text colour is the pixel that
// stands out most from it (glyph stems are drawn in the full colour, their edges blended).
Ink MeasureInk(const QImage& image, QRect box) {
  box &= image.rect();
  Ink ink;
  if (box.isEmpty()) return ink;
  std::map<QRgb, int> counts;
  for (int y = box.top(); y <= box.bottom(); ++y)
    for (int x = box.left(); x <= box.right(); ++x) ++counts[image.pixel(x, y) | 0xFF000000u];
  ink.background = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
  for (const auto& [color, n] : counts) {
    const double r = ContrastRatio(color, ink.background);
    if (r > ink.ratio) ink.ratio = r, ink.text = color;
  }
  ink.found = ink.ratio > 1.05;
  return ink;
}

// ------------------------------------------------------------------ what each control shows

QString ShownText(QWidget* w) {
  if (auto* l = qobject_cast<QLabel*>(w)) return l->pixmap().isNull() ? l->text() : QString();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text().isEmpty() ? e->placeholderText() : e->text();
  if (auto* s = qobject_cast<QSpinBox*>(w)) return s->text();
  return {};
}

// Where the control draws its text, in its own coordinates.
QRect TextBox(QWidget* w) {
  if (auto* b = qobject_cast<QPushButton*>(w)) {
    QStyleOptionButton option;
    option.initFrom(b);
    option.text = b->text();
    return b->style()->subElementRect(QStyle::SE_PushButtonContents, &option, b);
  }
  if (auto* b = qobject_cast<QCheckBox*>(w)) {
    QStyleOptionButton option;
    option.initFrom(b);
    option.text = b->text();
    return b->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, b);
  }
  if (auto* b = qobject_cast<QRadioButton*>(w)) {
    QStyleOptionButton option;
    option.initFrom(b);
    option.text = b->text();
    return b->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, b);
  }
  if (auto* c = qobject_cast<QComboBox*>(w)) {
    QStyleOptionComboBox option;
    option.initFrom(c);
    return c->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, c);
  }
  if (qobject_cast<QLineEdit*>(w) || qobject_cast<QSpinBox*>(w)) return w->rect().adjusted(4, 3, -4, -3);
  return w->contentsRect();
}

int WidestLine(const QFontMetrics& fm, const QString& text) {
  int widest = 0;
  for (const QString& line : text.split('\n')) widest = std::max(widest, fm.horizontalAdvance(line));
  return widest;
}

bool Clipped(QWidget* w, const QString& text) {
  const QFontMetrics fm = w->fontMetrics();
  if (auto* l = qobject_cast<QLabel*>(w)) {
    if (l->wordWrap()) return l->heightForWidth(l->width()) > l->height() + 1;
    const int room = l->contentsRect().width() - 2 * l->margin() - std::max(0, l->indent());
    return WidestLine(fm, text) > room || fm.height() > l->contentsRect().height() + 1;
  }
  if (qobject_cast<QLineEdit*>(w) || qobject_cast<QSpinBox*>(w)) {
    if (auto* e = qobject_cast<QLineEdit*>(w); e && e->hasFocus()) return false;  // scrolls while typing
    return fm.horizontalAdvance(text) > w->width() - 12;
  }
  const QRect box = TextBox(w);
  return WidestLine(fm, text) > box.width() + 1 || fm.ascent() > box.height() + 1;
}

bool Shown(QWidget* w, QWidget* top) { return w->isVisibleTo(top) && w->width() > 0 && w->height() > 0; }

// Wholly on screen: not cut off by its container, nor scrolled out of view.
bool Whole(QWidget* w) { return w->visibleRegion() == QRegion(w->rect()); }
bool InScrollArea(QWidget* w) {
  for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
    if (qobject_cast<QAbstractScrollArea*>(p)) return true;
  return false;
}

// ------------------------------------------------------------------ the checks

struct Findings {
  std::vector<std::string> faults;
  int texts_measured = 0;
  void Add(const QString& where, QWidget* w, const QString& what) {
    faults.push_back((where + ": " + w->objectName() + " '" + ShownText(w).left(30) + "' " + what).toStdString());
  }
};

QString Hex(QRgb c) { return QColor(c).name(); }

void CheckWindow(QWidget* top, const QString& where, Findings& out) {
  QApplication::processEvents();
  const QImage image = top->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const qreal dpr = image.devicePixelRatio();
  for (QWidget* w : top->findChildren<QWidget*>()) {
    if (!Shown(w, top) || w->objectName().startsWith("qt_")) continue;
    if (!Whole(w)) {
      if (!InScrollArea(w)) out.Add(where, w, "is cut off by its container");
      continue;
    }
    const QString text = ShownText(w);
    if (!text.trimmed().isEmpty()) {
      if (Clipped(w, text)) out.Add(where, w, QStringLiteral("does not fit (%1 px wide)").arg(w->width()));
      if (w->isEnabled()) {  // disabled controls are exempt from the contrast rule
        const QRect box = TextBox(w).translated(w->mapTo(top, QPoint(0, 0)));
        const QRect pixels(QPoint(qRound(box.left() * dpr), qRound(box.top() * dpr)),
                           QSize(qRound(box.width() * dpr), qRound(box.height() * dpr)));
        const Ink ink = MeasureInk(image, pixels);
        ++out.texts_measured;
        if (!ink.found)
          out.Add(where, w, "shows no text");
        else if (ink.ratio < 4.5)
          out.Add(where, w, QStringLiteral("contrast %1 (%2 on %3)").arg(ink.ratio, 0, 'f', 2).arg(Hex(ink.text), Hex(ink.background)));
      }
    }
    // Controls of one layout side by side, never on top of each other.
    if (QLayout* layout = w->layout(); layout && !qobject_cast<QStackedLayout*>(layout)) {
      std::vector<QWidget*> items;
      for (int i = 0; i < layout->count(); ++i)
        if (QWidget* child = layout->itemAt(i)->widget(); child && Shown(child, top)) items.push_back(child);
      for (std::size_t a = 0; a < items.size(); ++a)
        for (std::size_t b = a + 1; b < items.size(); ++b)
          if (items[a]->geometry().intersects(items[b]->geometry()))
            out.faults.push_back((where + ": " + items[a]->objectName() + " overlaps " + items[b]->objectName()).toStdString());
    }
  }
}

// ------------------------------------------------------------------ the program

struct Program {
  // An empty language is chosen as at a real start (variable, stored setting, locale).
  explicit Program(const std::string& skin, const std::string& language = std::string(qt::kEnglish),
                   const std::string& more_settings = "") {
    qt::GuiOptions options;
    options.location = StoreLocationInFolder(dir.path());
    options.location.res_dir = RES_DIR;
    options.settings = test::ShippedSettings();
    options.bridge = std::make_unique<MouseEmulator>();
    options.pointer = std::make_unique<test::NoPointer>();
    options.use_tray = false;
    options.settings_file = dir / "settings.conf";
    options.language = language;
    test::WriteText(options.settings_file, "skin=" + skin + "\n" + more_settings);
    test::WriteBytes(options.location.template_path, EncodeToBytes(test::DefaultProfile()));
    QString why;
    gui = qt::GuiApp::Create(std::move(options), &why);
    error = why.toStdString();
    if (gui) gui->Start();
  }
  template <class W = QWidget>
  W* Child(const char* name) {
    return gui->window().widget()->findChild<W*>(name);
  }
  // The window shown and given the keyboard, as a user's desktop does.
  bool ShowActive() {
    QWidget* root = gui->window().widget();
    root->show();
    root->activateWindow();
    return QTest::qWaitForWindowActive(root);
  }
  void Click(const char* name) {
    auto* b = Child<QAbstractButton>(name);
    ASSERT_NE(b, nullptr) << name;
    QTest::mouseClick(b, Qt::LeftButton);
  }

  test::TempDir dir;
  std::unique_ptr<qt::GuiApp> gui;
  std::string error;
};

// Runs `act` on the modal dialog that the next call opens, then closes it unless `act` did.
void OnNextModal(std::function<void(QWidget*)> act) {
  QTimer::singleShot(60, [act = std::move(act)] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    act(modal);
    if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && dialog->isVisible()) dialog->done(0);
  });
}

void Hover(QWidget* w) {
  QEnterEvent enter(QPointF(5, 5), w->mapTo(w->window(), QPointF(5, 5)), w->mapToGlobal(QPointF(5, 5)));
  QApplication::sendEvent(w, &enter);
}
void Leave(QWidget* w) {
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(w, &leave);
}

// Answers the library's name dialog that the next call opens.
void AnswerName(const char* name) {
  OnNextModal([name](QWidget* d) {
    auto* edit = d->findChild<QLineEdit*>("edit_name");
    edit->selectAll();
    QTest::keyClicks(edit, name);  // typed: OK waits for a name
    d->findChild<QAbstractButton*>("ok_btn")->click();
  });
}

// A skin in a language: each language's texts must fit as the English ones do.
struct Look {
  std::string skin;
  std::string language = std::string(qt::kEnglish);
  std::string Name() const { return language == qt::kEnglish ? skin : skin + "_" + language; }
};
void PrintTo(const Look& look, std::ostream* out) { *out << look.Name(); }

class SkinTest : public ::testing::TestWithParam<Look> {
 protected:
  // English pages in every skin; of another language, the main window (main_window_de.png).
  void Shot(QWidget* w, const QString& name) {
    const char* dir = std::getenv("MW_SCREENSHOT_DIR");
    if (!dir) return;
    const Look& look = GetParam();
    if (look.language != qt::kEnglish && name != "main_window") return;
    QApplication::processEvents();
    QString suffix = look.skin == qt::kDarkSkin ? QString() : QStringLiteral("_") + QString::fromStdString(look.skin);
    if (look.language != qt::kEnglish)
      suffix += QStringLiteral("_") + QString::fromStdString(look.language.substr(0, look.language.find('_')));
    w->grab().save(QStringLiteral("%1/%2%3.png").arg(dir, name, suffix));
  }
  void Check(QWidget* w, const QString& name) {
    CheckWindow(w, name, findings);
    Shot(w, name);
  }
  void CheckModal(const QString& name, const std::function<void()>& open, const std::function<void(QWidget*)>& fill = {}) {
    bool seen = false;
    OnNextModal([&](QWidget* dialog) {
      seen = true;
      QTest::qWait(150);  // a picker fills its list on its first tick
      if (fill) fill(dialog);
      Check(dialog, name);
    });
    open();
    EXPECT_TRUE(seen) << name.toStdString() << " did not open";
  }
  Findings findings;
};

TEST_P(SkinTest, EveryTextIsReadableAndFits) {
  Program p(GetParam().skin, GetParam().language);
  ASSERT_TRUE(p.gui) << p.error;
  QWidget* root = p.gui->window().widget();
  // The window is in the language asked for, not in English with a few words changed.
  qt::Language own;
  own.LoadFile(QString::fromStdString((std::filesystem::path(RES_DIR) / "Language" / (GetParam().language + ".xml")).string()));
  EXPECT_EQ(p.Child<QAbstractButton>("btn_apply")->text(), own.Text(QStringLiteral("apply_text")));
  EXPECT_EQ(p.Child<QAbstractButton>("performance_btn")->text(), own.Text(QStringLiteral("performance_text")));

  Hover(p.Child("button4_btn"));  // Forward: its button lit in the picture
  Check(root, "main_window");
  Leave(p.Child("button4_btn"));
  Check(root, "button_page");
  p.Click("performance_btn");
  // Levels typed as a user would, and the lift-off distance shown.
  const char* typed[] = {"400", "800", "1600", "3200", "6400", "12000", "16000", "19000"};
  for (int level = 1; level <= 8; ++level) {
    auto* entry = p.Child<QSpinBox>(QStringLiteral("mouse_dpi_entry_%1").arg(level).toUtf8().constData());
    ASSERT_NE(entry, nullptr);
    entry->setFocus();
    entry->selectAll();
    QTest::keyClicks(entry, typed[level - 1]);
    QTest::keyClick(entry, Qt::Key_Return);
    EXPECT_EQ(entry->value(), std::atoi(typed[level - 1]));
  }
  p.Click("distance_checkbox");
  Check(root, "performance_page");

  p.Click("light_btn");
  for (int mode = 1;; ++mode) {
    auto* option = p.Child<QAbstractButton>(QStringLiteral("light_mode_option_%1").arg(mode).toUtf8().constData());
    if (!option) break;
    QTest::mouseClick(option, Qt::LeftButton);
    CheckWindow(root, QStringLiteral("light_page mode %1").arg(mode), findings);
  }
  Check(root, "light_page");

  // A macro folder with a macro, so the macro page and its picker have rows to show.
  p.Click("macro_btn");
  CheckModal("name_dialog", [&] { p.Click("btn_add_macro_floder"); },
             [](QWidget* d) { QTest::keyClicks(d->findChild<QLineEdit*>("edit_name"), "Strafe"); });
  AnswerName("Strafe");
  p.Click("btn_add_macro_floder");
  AnswerName("Jump");
  p.Click("btn_add_macro");
  p.Click("btn_insert_move");
  Check(root, "macro_page");

  p.Click("gun_btn");
  AnswerName("AK");
  p.Click("btn_add_gun_floder");
  AnswerName("Spray");
  p.Click("btn_add_gun");
  Check(root, "gun_page");

  p.Click("key_btn");
  p.Click("button9_btn");
  CheckModal("shortcut_dialog", [&] { p.gui->main().OnMenuCommand("shortcut"); });
  CheckModal("fire_click_dialog", [&] { p.gui->main().OnMenuCommand("fire_click"); });
  CheckModal("macro_picker", [&] { p.gui->main().OnMenuCommand("select_macro"); });
  CheckModal("gun_picker", [&] { p.gui->main().OnMenuCommand("select_gun"); });
  p.Click("performance_btn");
  CheckModal("color_picker", [&] { p.Click("mouse_dpi_color1"); });
  CheckModal("settings_dialog", [&] { p.Click("setting_btn"); });
  CheckModal("rules_dialog", [&] { p.gui->main().OnMenuCommand("follow_rules"); });
  CheckModal("message_box",
             [&] { p.gui->shell().MessageBox(&p.gui->window(), "warning_title_text", "one_left_click_text", true); });

  p.gui->main().OnDpiPopup(12);  // the DPI indicator, a window of its own
  QWidget* indicator = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->objectName() == "DPIWnd" && top->isVisible()) indicator = top;
  ASSERT_NE(indicator, nullptr);
  Check(indicator, "dpi_indicator");

  EXPECT_GT(findings.texts_measured, 150);
  for (const std::string& fault : findings.faults) ADD_FAILURE() << GetParam().Name() << ": " << fault;
}

// The look does not change a text's room, so each further language is checked in one skin.
INSTANTIATE_TEST_SUITE_P(Skins, SkinTest,
                         ::testing::Values(Look{std::string(qt::kDarkSkin)}, Look{std::string(qt::kLightSkin)},
                                           Look{std::string(qt::kDarkSkin), "de"}, Look{std::string(qt::kDarkSkin), "zh_CN"}),
                         [](const auto& info) { return info.param.Name(); });

// The measure itself: known colours drawn as text read back as their WCAG ratio.
TEST(SkinContrast, MeasuresTheRatioOfDrawnText) {
  for (const auto& [fg, bg, expected] : {std::tuple{"#000000", "#ffffff", 21.0}, std::tuple{"#777777", "#ffffff", 4.48},
                                          std::tuple{"#2ee6c5", "#15171c", 11.31}}) {
    QLabel label(QStringLiteral("Readable"));
    label.setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; font-size: 13px; }").arg(fg, bg));
    label.resize(120, 30);
    label.ensurePolished();
    const Ink ink = MeasureInk(label.grab().toImage().convertToFormat(QImage::Format_RGB32), label.rect());
    EXPECT_EQ(QColor(ink.background).name(), bg);
    EXPECT_NEAR(ink.ratio, expected, 0.05) << fg << " on " << bg;
  }
}

TEST(SkinSheet, EveryColourNameIsDefinedInBothSkins) {
  for (std::string_view skin : {qt::kDarkSkin, qt::kLightSkin}) {
    Result<QString> sheet = qt::BuildSkinSheet(RES_DIR, skin);
    ASSERT_TRUE(sheet) << sheet.error();
    EXPECT_FALSE(sheet->contains('@')) << skin;
  }
  const QHash<QString, QString> palette{{"text", "#fff"}};
  EXPECT_EQ(*qt::ExpandSheet("QLabel { color: @text; }", palette), "QLabel { color: #fff; }");
  EXPECT_FALSE(qt::ExpandSheet("QLabel { color: @txet; }", palette));
  EXPECT_FALSE(qt::ParsePalette("text #fff\n"));
}

// Hovering a slot lights its physical button in the picture, in the skin's accent colour.
// ------------------------------------------------------------------ focus

// How plainly a control shows the keyboard focus: the pixels of it and its edge that change by
// at least `ratio` (WCAG's contrast) when it takes the focus.
int FocusPixels(QWidget* w, double ratio) {
  QWidget* top = w->window();
  if (QWidget* had = QApplication::focusWidget()) had->clearFocus();
  QApplication::processEvents();
  const QRect box = QRect(w->mapTo(top, QPoint(0, 0)), w->size()).adjusted(-3, -3, 3, 3) & top->rect();
  const QImage before = top->grab(box).toImage();
  w->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  const QImage after = top->grab(box).toImage();
  int changed = 0;
  for (int y = 0; y < before.height(); ++y)
    for (int x = 0; x < before.width(); ++x) changed += ContrastRatio(before.pixel(x, y), after.pixel(x, y)) >= ratio;
  return changed;
}

// Every control Tab reaches shows the focus: at least the outline of a 10-pixel square changes
// by 2:1 or more (the title bar's, the lit options', the primary buttons', the colour swatches'
// and the sliders' focus had been invisible or all but).
void ExpectFocusShown(QWidget* top, const std::string& where, int* measured) {
  for (QWidget* w : top->findChildren<QWidget*>()) {
    if (!(w->focusPolicy() & Qt::TabFocus) || w->focusProxy() || !w->isVisibleTo(top) || !w->isEnabled()) continue;
    ++*measured;
    EXPECT_GE(FocusPixels(w, 2.0), 40) << where << ": " << w->objectName().toStdString() << " hardly shows the focus";
  }
}

class FocusLook : public ::testing::TestWithParam<std::string> {};

TEST_P(FocusLook, EveryControlTheKeyboardReachesShowsItHasTheFocus) {
  Program p(GetParam());
  ASSERT_TRUE(p.gui) << p.error;
  ASSERT_TRUE(p.ShowActive());
  QWidget* root = p.gui->window().widget();
  int measured = 0;
  for (const char* tab : {"key_btn", "performance_btn", "light_btn", "macro_btn", "gun_btn"}) {
    p.Click(tab);
    if (std::string(tab) == "macro_btn") {  // a macro, so its editor's controls are there
      AnswerName("Strafe");
      p.Click("btn_add_macro_floder");
      AnswerName("Jump");
      p.Click("btn_add_macro");
    }
    ExpectFocusShown(root, tab, &measured);
  }
  bool seen = false;
  OnNextModal([&](QWidget* box) {
    seen = true;
    ExpectFocusShown(box, "message box", &measured);
  });
  p.gui->shell().MessageBox(&p.gui->window(), "warning_title_text", "one_left_click_text", true);
  EXPECT_TRUE(seen);
  EXPECT_GT(measured, 100);
}

INSTANTIATE_TEST_SUITE_P(Skins, FocusLook, ::testing::Values(std::string(qt::kDarkSkin), std::string(qt::kLightSkin)),
                         [](const auto& info) { return info.param; });

TEST(MousePicture, APointedOrFocusedSlotLightsItsButton) {
  Program p(std::string(qt::kDarkSkin));
  ASSERT_TRUE(p.gui) << p.error;
  for (const auto& [slot_button, picture, element] :
       {std::tuple{"button5_btn", "control_button_pic_5", "button_5"}, std::tuple{"button15_btn", "control_button_pic_15", "button_15"},
        std::tuple{"button24_btn", "control_button_pic_8", "button_8"}}) {
    if (std::string(slot_button) == "button24_btn") p.Click("button_mode_option_2");
    Hover(p.Child(slot_button));
    auto* lit = p.Child<qt::MousePicture>(picture);
    ASSERT_NE(lit, nullptr);
    EXPECT_TRUE(lit->isVisible()) << slot_button;
    EXPECT_FALSE(p.Child("control_button_pic_0")->isVisible());
    const QImage image = lit->grab().toImage();
    const QPoint centre = lit->ElementRect(element).center().toPoint() * image.devicePixelRatio();
    EXPECT_EQ(QColor(image.pixel(centre)).name(), lit->accentColor().name()) << element;
    const QImage plain = p.Child<qt::MousePicture>("control_button_pic_1")->grab().toImage();
    EXPECT_NE(QColor(plain.pixel(centre)).name(), lit->accentColor().name()) << "only the hovered button is lit";
    Leave(p.Child(slot_button));
    EXPECT_TRUE(p.Child("control_button_pic_0")->isVisible());
    EXPECT_FALSE(lit->isVisible());
  }
  // Reached by the keyboard, a slot lights its button as a pointer on it does.
  p.Click("button_mode_option_1");
  ASSERT_TRUE(p.ShowActive());
  p.Child("button5_btn")->setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(p.Child("control_button_pic_5")->isVisible());
  p.Child("button6_btn")->setFocus(Qt::TabFocusReason);
  EXPECT_FALSE(p.Child("control_button_pic_5")->isVisible());
  EXPECT_TRUE(p.Child("control_button_pic_6")->isVisible());
}

TEST(LanguageStart, TheVariableOverridesTheStoredLanguage) {
  {
    Program p(std::string(qt::kDarkSkin), "", "language=de\n");
    ASSERT_TRUE(p.gui) << p.error;
    EXPECT_EQ(p.Child<QAbstractButton>("btn_apply")->text(), QStringLiteral("Übernehmen"));
    // Qt's own dialogs (the file dialog) in the same language.
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Suchen in:"));
  }
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Look in:"));  // gone with the window
  qputenv(qt::kLanguageVariable, "zh_CN.UTF-8");
  Program p(std::string(qt::kDarkSkin), "", "language=de\n");
  qunsetenv(qt::kLanguageVariable);
  ASSERT_TRUE(p.gui) << p.error;
  EXPECT_EQ(p.Child<QAbstractButton>("btn_apply")->text(), QStringLiteral("应用"));
  // Chinese needs a font that has its characters (a dependency of the package).
  EXPECT_FALSE(QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty());
}

TEST(SkinChoice, IsRememberedBesideOtherSettings) {
  test::TempDir dir;
  const auto file = dir / "mousewright" / "settings.conf";
  EXPECT_EQ(qt::StoredSkin(file), qt::kDarkSkin);  // nothing stored yet
  test::WriteText(file, "language=de\nskin=light\n");
  EXPECT_EQ(qt::StoredSkin(file), qt::kLightSkin);
  ASSERT_TRUE(qt::StoreSkin(file, qt::kDarkSkin));
  const std::vector<std::uint8_t> bytes = test::ReadBytes(file);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "language=de\nskin=dark\n");
  test::WriteText(file, "skin=purple\n");  // not a skin of ours
  EXPECT_EQ(qt::StoredSkin(file), qt::kDarkSkin);
}

TEST(SkinChoice, TheSkinButtonSwitchesAndTheNextStartKeepsIt) {
  Program p(std::string(qt::kDarkSkin));
  ASSERT_TRUE(p.gui) << p.error;
  const QString dark = qApp->styleSheet();
  p.Click("skin_btn");
  EXPECT_NE(qApp->styleSheet(), dark);
  EXPECT_EQ(qt::StoredSkin(p.dir / "settings.conf"), qt::kLightSkin);
  p.Click("skin_btn");
  EXPECT_EQ(qApp->styleSheet(), dark);
  EXPECT_EQ(qt::StoredSkin(p.dir / "settings.conf"), qt::kDarkSkin);
}

// A screen reader's name for every control of every page and dialog, from the language texts:
// a visible text, a label beside it, a tool tip for a symbol, or an acc_ key.
std::vector<std::string> Unnamed(QWidget* top, const std::string& where) {
  std::vector<std::string> out;
  for (QWidget* w : top->findChildren<QWidget*>()) {
    const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                         qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSlider*>(w) ||
                         qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QAbstractItemView*>(w) ||
                         w->focusPolicy() != Qt::NoFocus;
    if (!control || w->objectName().isEmpty() || w->objectName().startsWith("qt_")) continue;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    // On Linux a combo box tells its value as its name; its own name is what a reader announces.
    const QString name = qobject_cast<QComboBox*>(w) && !w->accessibleName().isEmpty() ? w->accessibleName()
                         : a ? a->text(QAccessible::Name) : QString();
    if (std::none_of(name.begin(), name.end(), [](QChar c) { return c.isLetter(); }))
      out.push_back(where + ": " + w->objectName().toStdString() + " \"" + name.toStdString() + "\"");
  }
  return out;
}

TEST(Accessibility, EveryControlHasAName) {
  Program p(std::string(qt::kDarkSkin));
  ASSERT_TRUE(p.gui) << p.error;
  std::vector<std::string> unnamed;
  auto add = [&](std::vector<std::string> more) { unnamed.insert(unnamed.end(), more.begin(), more.end()); };
  for (const char* tab : {"performance_btn", "light_btn", "macro_btn", "gun_btn", "key_btn"}) p.Click(tab);
  add(Unnamed(p.gui->window().widget(), "main window"));
  auto dialog = [&](const std::string& name, const std::function<void()>& open) {
    bool seen = false;
    OnNextModal([&](QWidget* d) {
      seen = true;
      add(Unnamed(d, name));
    });
    open();
    EXPECT_TRUE(seen) << name;
  };
  AnswerName("Guns");
  p.Click("btn_add_gun_floder");
  AnswerName("AK");
  p.Click("btn_add_gun");
  p.Click("macro_btn");
  AnswerName("Work");
  p.Click("btn_add_macro_floder");
  AnswerName("Hello");
  p.Click("btn_add_macro");
  dialog("name dialog", [&] { p.Click("btn_add_macro"); });
  p.Click("key_btn");
  p.Click("button9_btn");
  dialog("shortcut dialog", [&] { p.gui->main().OnMenuCommand("shortcut"); });
  dialog("fire-click dialog", [&] { p.gui->main().OnMenuCommand("fire_click"); });
  dialog("macro picker", [&] { p.gui->main().OnMenuCommand("select_macro"); });
  dialog("recoil picker", [&] { p.gui->main().OnMenuCommand("select_gun"); });
  p.Click("performance_btn");
  dialog("colour picker", [&] { p.Click("mouse_dpi_color1"); });
  dialog("settings dialog", [&] { p.Click("setting_btn"); });
  dialog("rules dialog", [&] { p.gui->main().OnMenuCommand("follow_rules"); });
  dialog("message box", [&] { p.gui->shell().MessageBox(&p.gui->window(), "warning_title_text", "one_left_click_text", true); });
  for (const std::string& u : unnamed) ADD_FAILURE() << "no accessible name: " << u;
}

}  // namespace
}  // namespace mw

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
