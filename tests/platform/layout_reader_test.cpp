// The skin's layout files read into widgets: what each construct builds, and a file with
// anything else refused with its line and nothing left half-built.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QStackedWidget>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/qt/eliding_combo_box.h"
#include "platform/qt/language.h"
#include "pages/catalogue_controls.h"
#include "platform/qt/layout_reader.h"
#include "platform/qt/qt_window.h"
#include "tests/test_support.h"

namespace mw {
namespace {

// Converts a filesystem path to the QString the readers take, through its string form.
QString Path(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// Writes `body` as a layout file and reads it under `parent`.
QWidget* Read(const test::TempDir& dir, const std::string& body, QWidget* parent, QString* error) {
  std::ofstream(dir.path() / "layout.xml") << "<?xml version=\"1.0\"?>\n<ui version=\"4.0\">\n" << body << "\n</ui>\n";
  // ReadLayout reads the named file from the folder and parents its root under parent; on failure
  // it returns null and fills error.
  return qt::ReadLayout(Path(dir.path()), QStringLiteral("layout.xml"), parent, error);
}

// One file covers each construct the reader builds: geometry, box and grid layouts with margins,
// spacing and stretch, label text and alignment sets, dynamic properties, buddies, combo items,
// enums, cursors, size policies, spacers and stacked pages.
TEST(LayoutReader, BuildsWhatTheFileDescribes) {
  test::TempDir dir;
  QString error;
  QWidget parent;
  QWidget* root = Read(dir, R"(
 <widget class="QWidget" name="root">
  <property name="geometry"><rect><x>5</x><y>5</y><width>300</width><height>200</height></rect></property>
  <layout class="QHBoxLayout" name="row" stretch="2,1">
   <property name="leftMargin"><number>7</number></property>
   <property name="spacing"><number>3</number></property>
   <item>
    <widget class="QLabel" name="caption">
     <property name="text"><string>Speed</string></property>
     <property name="alignment"><set>Qt::AlignRight|Qt::AlignVCenter</set></property>
     <property name="textKey" stdset="0"><string>speed_text</string></property>
     <property name="buddy"><cstring>choice</cstring></property>
    </widget>
   </item>
   <item>
    <widget class="QComboBox" name="choice">
     <item><property name="text"><string>slow</string></property></item>
     <item><property name="text"><string>fast</string></property></item>
    </widget>
   </item>
   <item>
    <layout class="QGridLayout" name="grid">
     <item row="1" column="2"><widget class="QSlider" name="slider">
      <property name="orientation"><enum>Qt::Horizontal</enum></property>
      <property name="cursor"><cursorShape>PointingHandCursor</cursorShape></property>
      <property name="sizePolicy"><sizepolicy hsizetype="Expanding" vsizetype="Fixed"><horstretch>3</horstretch><verstretch>0</verstretch></sizepolicy></property>
      <property name="maximum"><number>40</number></property>
     </widget></item>
     <item row="0" column="0"><spacer name="gap">
      <property name="orientation"><enum>Qt::Vertical</enum></property>
      <property name="sizeHint" stdset="0"><size><width>4</width><height>9</height></size></property>
     </spacer></item>
    </layout>
   </item>
   <item>
    <widget class="QStackedWidget" name="pages">
     <property name="currentIndex"><number>1</number></property>
     <widget class="QWidget" name="first"/>
     <widget class="QWidget" name="second"/>
    </widget>
   </item>
  </layout>
 </widget>)",
                       &parent, &error);
  ASSERT_NE(root, nullptr) << error.toStdString();
  EXPECT_EQ(root->parentWidget(), &parent);
  // The rect of the geometry property gives the size; its x and y of 5 are not checked.
  EXPECT_EQ(root->size(), QSize(300, 200));

  auto* row = qobject_cast<QHBoxLayout*>(root->layout());
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->contentsMargins(), QMargins(7, 0, 0, 0));  // a margin not given is 0, as with Qt's own loader
  EXPECT_EQ(row->spacing(), 3);
  // stretch="2,1" sets the first two items only: item 0 gets 2 and item 1 gets 1.
  EXPECT_EQ(row->stretch(0), 2);
  EXPECT_EQ(row->stretch(1), 1);

  auto* caption = root->findChild<QLabel*>("caption");
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(caption->text(), "Speed");
  EXPECT_EQ(caption->alignment(), Qt::AlignRight | Qt::AlignVCenter);
  // textKey has stdset="0", so it becomes a dynamic property, read back with property().
  EXPECT_EQ(caption->property("textKey").toString(), "speed_text");
  // The buddy names a combo that comes later in the file, so partners must be resolved only after
  // the whole tree exists.
  EXPECT_EQ(caption->buddy(), root->findChild<QComboBox*>("choice"));
  EXPECT_EQ(root->findChild<QComboBox*>("choice")->itemText(1), "fast");

  auto* grid = root->findChild<QGridLayout*>("grid");
  auto* slider = root->findChild<QSlider*>("slider");
  ASSERT_NE(grid, nullptr);
  ASSERT_NE(slider, nullptr);
  // Grid items go to the row and column in their attributes, not in file order: the slider is
  // listed first yet sits at (1, 2).
  EXPECT_EQ(grid->itemAtPosition(1, 2)->widget(), slider);
  EXPECT_EQ(grid->itemAtPosition(0, 0)->spacerItem()->sizeHint(), QSize(4, 9));
  // A vertical spacer expands vertically, and its sizeHint property gives 4 by 9.
  EXPECT_EQ(grid->itemAtPosition(0, 0)->spacerItem()->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
  EXPECT_EQ(slider->orientation(), Qt::Horizontal);
  EXPECT_EQ(slider->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(slider->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
  EXPECT_EQ(slider->sizePolicy().horizontalStretch(), 3);
  EXPECT_EQ(slider->maximum(), 40);

  // Child widgets of a stacked widget become its pages in file order, and currentIndex 1 then
  // shows the second.
  auto* pages = root->findChild<QStackedWidget*>("pages");
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(pages->count(), 2);
  EXPECT_EQ(pages->currentWidget()->objectName(), "second");  // set once the pages exist
}

// Each bad file must fail with an error naming its reason and must leave nothing under the parent.
// The deep files must stop at the limit of 100.
TEST(LayoutReader, RefusesWhatItCannotBuildWithTheLine) {
  const struct {
    const char* body;
    const char* reason;
  } cases[] = {
      {R"(<widget class="QWidget" name="w">
  <widget class="QTreeView" name="t"/></widget>)",
       "line 4: the widget class QTreeView is not one the program knows"},
      {R"(<widget class="QLabel" name="w"><property name="colour"><string>red</string></property></widget>)",
       "QLabel has no property colour"},
      {R"(<widget class="QSlider" name="w"><property name="orientation"><enum>Qt::Sideways</enum></property></widget>)",
       "Qt::Sideways is not a value of orientation"},
      {R"(<widget class="QSlider" name="w"><property name="maximum"><number>ten</number></property></widget>)",
       "ten is not a number"},
      {R"(<widget class="QWidget" name="w"><layout class="QHBoxLayout" name="l" rowstretch="1"/></widget>)",
       "the layout attribute rowstretch is not supported"},
      {R"(<widget class="QWidget" name="w"><layout class="QFormLayout" name="l"/></widget>)",
       "the layout class QFormLayout is not one the program knows"},
      {R"(<widget class="QLabel" name="w"><property name="buddy"><cstring>nobody</cstring></property></widget>)",
       "names nobody as its partner"},
      {R"(<widget class="QWidget" name="w"><property name="enabled"><bool>true</bool></property>)",
       "line"},  // the file ends inside the widget
      {"", "the file has no widget"},
      {R"(<widget class="QWidget" name="w"><layout class="QVBoxLayout" name="a"/><layout class="QHBoxLayout" name="b"/></widget>)",
       "w already has a layout"},
      {R"(<widget class="QStackedWidget" name="s"><layout class="QVBoxLayout" name="a"/></widget>)",
       "s already has a layout"},
  };
  // Files nesting far deeper than any real layout: widgets in widgets, layouts in layouts.
  std::string widgets, layouts = R"(<widget class="QWidget" name="w">)";
  // 5000 widgets nested one inside another, far past the limit named in the expected error.
  for (int i = 0; i < 5000; ++i) widgets += R"(<widget class="QWidget" name="w">)";
  for (int i = 0; i < 5000; ++i) widgets += "</widget>";
  // The second file nests layouts, each through an item, inside one root widget, so the limit must
  // count layouts as well.
  for (int i = 0; i < 5000; ++i) layouts += R"(<layout class="QVBoxLayout" name="l"><item>)";
  for (int i = 0; i < 5000; ++i) layouts += "</item></layout>";
  layouts += "</widget>";
  for (const std::string& nested : {widgets, layouts}) {
    test::TempDir dir;
    QWidget parent;
    QString error;
    EXPECT_EQ(Read(dir, nested, &parent, &error), nullptr);
    EXPECT_TRUE(error.contains("nested more than 100 deep")) << error.toStdString();
    // No children left means the partly built tree was deleted, not left parented.
    EXPECT_TRUE(parent.children().isEmpty());
  }
  for (const auto& c : cases) {
    test::TempDir dir;
    QWidget parent;
    QString error;
    // Each case gets its own folder and parent, so a leftover from one case cannot make another
    // pass.
    EXPECT_EQ(Read(dir, c.body, &parent, &error), nullptr) << c.body;
    EXPECT_TRUE(error.contains(QString::fromUtf8(c.reason))) << error.toStdString();
    EXPECT_TRUE(parent.children().isEmpty()) << c.body;  // nothing half-built stays behind
  }
  QString error;
  // A folder that does not exist fails before any parsing, with a null parent.
  EXPECT_EQ(qt::ReadLayout(QStringLiteral("/nonexistent"), QStringLiteral("main.xml"), nullptr, &error), nullptr);
  EXPECT_TRUE(error.contains("cannot be read")) << error.toStdString();
}

// What people really have in a skin folder now and then: each is refused at once with the
// reason, by the layout reader and the language reader alike, and nothing waits on a pipe.
TEST(SkinFiles, APipeAFolderOrAHugeFileIsRefusedAtOnce) {
  // Each case makes something other than a readable layout at the file's path before both readers
  // are tried on it.
  const struct {
    const char* name;
    const char* reason;
    void (*make)(const std::filesystem::path&);
  } cases[] = {
      {"pipe.xml", "but a pipe", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"folder.xml", "but a folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }},
      {"huge.xml", "more than the", [](const std::filesystem::path& p) {
         // An empty file is extended to 100ull << 30 bytes, 100 times 2^30, so a reader must
         // refuse it by its size before reading it.
         std::ofstream(p).close();
         std::filesystem::resize_file(p, 100ull << 30);  // sparse: no disk taken
       }},
      {"missing.xml", "no such file", [](const std::filesystem::path&) {}},
      {"empty.xml", "not a layout file", [](const std::filesystem::path& p) { std::ofstream(p).close(); }},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    c.make(dir.path() / c.name);
    QString error;
    // Opening a FIFO for reading blocks until a writer appears, so this test would hang if a
    // reader opened the pipe and waited on it.
    EXPECT_EQ(qt::ReadLayout(Path(dir.path()), QString::fromUtf8(c.name), nullptr, &error), nullptr) << c.name;
    EXPECT_TRUE(error.contains(QString::fromUtf8(c.reason))) << error.toStdString();
    qt::Language language;
    // Language::LoadFile is given the same file and must refuse it too.
    EXPECT_FALSE(language.LoadFile(Path(dir.path() / c.name))) << c.name;
  }
}

// Every layout the program ships reads without a complaint.
// A combo shows a name longer than itself ending in "…", not cut off mid-letter.
TEST(ElidingComboBox, EndsATextTooLongForItInAnEllipsis) {
  // The subclass exists only to reach the protected initStyleOption; the option's currentText is
  // the text as it will be painted.
  struct Shown : qt::ElidingComboBox {
    QString Text() const {
      QStyleOptionComboBox option;
      initStyleOption(&option);
      return option.currentText;
    }
  } combo;
  // At 150 pixels wide the short name fits unchanged; the long one must end in U+2026 and take
  // under 150 pixels of advance.
  combo.resize(150, 30);
  combo.addItem(QStringLiteral("Short"));
  combo.addItem(QStringLiteral("A profile name far too long for the box it is shown in"));
  EXPECT_EQ(combo.Text(), "Short");
  combo.setCurrentIndex(1);
  const QString shown = combo.Text();
  EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  EXPECT_LT(combo.fontMetrics().horizontalAdvance(shown), 150);
}

// A setting no layout places gets a row the program writes: the reader builds it whole.
TEST(LayoutReader, BuildsTheRowOfEveryCatalogueSetting) {
  // Each number setting gets a generated row: a slider named by its control, a caption named
  // control_label carrying the caption key, and a value label named control_value.
  for (const NumberSetting& s : NumberSettings()) {
    SCOPED_TRACE(std::string(s.name));
    QString error;
    std::unique_ptr<QWidget> row(
        qt::ReadLayoutText(QStringLiteral(RES_DIR), QByteArray::fromStdString(CatalogueRowLayout(s)), nullptr, &error));
    ASSERT_NE(row, nullptr) << error.toStdString();
    EXPECT_NE(row->findChild<QSlider*>(QString::fromUtf8(s.control.data(), static_cast<qsizetype>(s.control.size()))), nullptr);
    const auto* caption = row->findChild<QLabel*>(QString::fromStdString(std::string(s.control) + "_label"));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->property("textKey").toString().toStdString(), s.caption_key);
    EXPECT_NE(row->findChild<QLabel*>(QString::fromStdString(std::string(s.control) + "_value")), nullptr);
  }
  // Each flag setting's row is a check box named by its control, with the caption key as textKey.
  for (const FlagSetting& s : FlagSettings()) {
    SCOPED_TRACE(std::string(s.name));
    QString error;
    std::unique_ptr<QWidget> row(
        qt::ReadLayoutText(QStringLiteral(RES_DIR), QByteArray::fromStdString(CatalogueFlagLayout(s)), nullptr, &error));
    ASSERT_NE(row, nullptr) << error.toStdString();
    const auto* box = row->findChild<QCheckBox*>(QString::fromStdString(std::string(s.control)));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->property("textKey").toString().toStdString(), s.caption_key);
  }
}

// Such a row joins the keyboard order where its holder stands, after the control before it,
// even though the holder's page was built after the rest of the window.
TEST(LayoutReader, AGeneratedRowFollowsTheControlBeforeItsHolder) {
  test::TempDir dir;
  const auto write = [&](const char* name, const std::string& body) {
    std::ofstream(dir.path() / name) << "<?xml version=\"1.0\"?>\n<ui version=\"4.0\">\n" << body << "\n</ui>\n";
  };
  // The frame puts an empty page widget between two buttons; page.xml is built into it afterwards,
  // and the generated row is then built into lighting_more_settings inside that page.
  write("frame.xml", R"(<widget class="QWidget" name="root"><layout class="QVBoxLayout" name="frame_layout">
      <item><widget class="QPushButton" name="first"/></item>
      <item><widget class="QWidget" name="page"/></item>
      <item><widget class="QPushButton" name="after"/></item></layout></widget>)");
  write("page.xml", R"(<widget class="QWidget" name="page_part"><layout class="QVBoxLayout" name="page_layout">
      <item><widget class="QSlider" name="before"/></item>
      <item><widget class="QWidget" name="lighting_more_settings"><layout class="QVBoxLayout" name="more"/></widget></item>
      </layout></widget>)");
  qt::Language language;
  QString error;
  auto window = qt::QtWindow::Load(Path(dir.path()), QStringLiteral("frame.xml"), language, nullptr, &error);
  ASSERT_NE(window, nullptr) << error.toStdString();
  ASSERT_TRUE(window->BuildInto("page", "page.xml"));
  // The last number setting stands in for any generated row.
  const NumberSetting& setting = NumberSettings().back();
  ASSERT_TRUE(window->BuildTextInto("lighting_more_settings", CatalogueRowLayout(setting)));
  QWidget* w = window->widget()->findChild<QWidget*>(QStringLiteral("before"));
  ASSERT_NE(w, nullptr);
  // Walks the focus chain from the slider before the holder, skipping widgets that take no focus;
  // the first one found must be the generated row's control.
  do w = w->nextInFocusChain();
  while (w->focusPolicy() == Qt::NoFocus);
  EXPECT_EQ(w->objectName().toStdString(), setting.control);
}

TEST(LayoutReader, ReadsEveryShippedLayout) {
  int read = 0;
  // Every .xml under RES_DIR is read, except files in a Language folder and files without "<ui
  // version".
  for (const auto& entry : std::filesystem::recursive_directory_iterator(RES_DIR)) {
    if (entry.path().extension() != ".xml" || entry.path().parent_path().filename() == "Language") continue;
    std::ifstream in(entry.path());
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    if (text.find("<ui version") == std::string::npos) continue;  // menus have a format of their own
    QString error;
    // The reader takes a folder and a name within it, so each path is made relative to RES_DIR.
    const QString relative = Path(std::filesystem::relative(entry.path(), RES_DIR));
    std::unique_ptr<QWidget> root(qt::ReadLayout(QStringLiteral(RES_DIR), relative, nullptr, &error));
    EXPECT_NE(root, nullptr) << error.toStdString();
    ++read;
  }
  // At least 15 layouts must be read, so an empty or wrong RES_DIR cannot pass by reading none.
  EXPECT_GE(read, 15);
}

}  // namespace
}  // namespace mw
