/*
 * Builds a widget tree from a Qt Designer layout text in one forward pass of a QXmlStreamReader,
 * with no document tree. Reader::Read finds the root <widget>, and ReadWidget, ReadLayout and
 * ReadLayoutItem call each other down the nesting, creating each widget or layout as its element
 * opens. ReadProperty and ReadValue turn each <property> into a Value, which ApplyToWidget,
 * ApplyToLayout or ApplyByName sets. The first failure is kept in error_ with its line. Every
 * half-built object is deleted on the way out. Label partners are resolved only after the whole
 * tree exists.
 */
#include "platform/qt/layout_reader.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSizePolicy>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QXmlStreamReader>
#include <optional>
#include <utility>
#include <vector>

#include "platform/qt/color_palette.h"
#include "platform/qt/eliding_combo_box.h"
#include "platform/qt/eliding_label.h"
#include "platform/qt/mouse_picture.h"
#include "platform/qt/skin.h"

namespace mw::qt {
namespace {

// Builds a W under `parent`; kClasses pairs each class name with one of these, and a file's
// "QComboBox" gets an ElidingComboBox.
template <typename W>
QWidget* Make(QWidget* parent) {
  return new W(parent);
}

// The widget classes a skin may use.
constexpr std::pair<const char*, QWidget* (*)(QWidget*)> kClasses[] = {
    {"QWidget", Make<QWidget>},         {"QDialog", Make<QDialog>},
    {"QLabel", Make<QLabel>},           {"QPushButton", Make<QPushButton>},
    {"QLineEdit", Make<QLineEdit>},     {"QCheckBox", Make<QCheckBox>},
    {"QRadioButton", Make<QRadioButton>}, {"QComboBox", Make<ElidingComboBox>},
    {"QListWidget", Make<QListWidget>}, {"QProgressBar", Make<QProgressBar>},
    {"QScrollArea", Make<QScrollArea>}, {"QSlider", Make<QSlider>},
    {"QSpinBox", Make<QSpinBox>},       {"QStackedWidget", Make<QStackedWidget>},
    {"ColorPalette", Make<ColorPalette>}, {"ElidingLabel", Make<ElidingLabel>},
};

// A property's value as the file writes it.
struct Value {
  // Tells which of the fields below the value fills; the rest keep their defaults.
  enum class Kind { kString, kNumber, kBool, kSize, kRect, kEnum, kSet, kCursor, kSizePolicy, kCString };
  Kind kind = Kind::kString;
  QString text;  // string, cstring, enum, set, cursor shape
  int number = 0;
  bool flag = false;
  QSize size;
  QRect rect;
  QSizePolicy policy;
};

// Looks the key up in Qt's meta-enum for Enum, so "Fixed" against QSizePolicy::Policy gives that
// policy's value; nullopt when the key is not one of its names.
template <typename Enum>
std::optional<int> EnumValue(const QString& key) {
  bool ok = false;
  const int value = QMetaEnum::fromType<Enum>().keyToValue(key.toLatin1().constData(), &ok);
  return ok ? std::optional<int>(value) : std::nullopt;
}

// Reads one layout text once. Read is the only entry point. error_ keeps the first failure, and
// every later Fail is a no-op, so the reason reported is the one nearest the real fault.
class Reader {
 public:
  Reader(QString res_dir, const QByteArray& text) : res_dir_(std::move(res_dir)), xml_(text) {}

  QWidget* Read(QWidget* parent) {
    // The outermost element must be <ui>. Of its children, only the first <widget> is built;
    // everything else, including any later <widget>, is skipped.
    if (!xml_.readNextStartElement() || xml_.name() != u"ui") {
      Fail(QStringLiteral("not a layout file"));
      return nullptr;
    }
    QWidget* root = nullptr;
    while (error_.isEmpty() && xml_.readNextStartElement()) {
      if (xml_.name() == u"widget" && !root)
        root = ReadWidget(parent, true);
      else
        xml_.skipCurrentElement();  // the class name, custom widget notes, resources, connections
    }
    if (xml_.hasError()) Fail(xml_.errorString());
    if (error_.isEmpty() && !root) Fail(QStringLiteral("the file has no widget"));
    // Partners are set only now, because a label may name a widget that appears later in the file.
    for (const auto& [label, name] : buddies_) {
      if (!error_.isEmpty()) break;
      if (auto* buddy = root->findChild<QWidget*>(name))
        label->setBuddy(buddy);
      else
        error_ = QStringLiteral("the label %1 names %2 as its partner, which is not in the file").arg(label->objectName(), name);
    }
    if (!error_.isEmpty()) {
      // Deleting the root also deletes every widget made under it, so a failed file leaves nothing
      // under `parent`.
      delete root;
      return nullptr;
    }
    return root;
  }

  QString error() const { return error_; }

 private:
  // Records only the first reason, prefixed with the reader's current line, and always returns
  // false, so callers can write `return ok || Fail(...)`.
  bool Fail(const QString& why) {
    if (error_.isEmpty()) error_ = QStringLiteral("line %1: %2").arg(xml_.lineNumber()).arg(why);
    return false;
  }

  // Real layouts nest a dozen widgets and layouts; a file nesting thousands would exhaust the
  // stack, so the depth is counted on the way in and out.
  struct Deeper {
    // Construction raises the shared counter and destruction lowers it, so every early return in
    // ReadWidget or ReadLayout restores the depth. With kMaxDepth 100, the 101st nested level
    // fails.
    int& depth;
    explicit Deeper(int& d) : depth(++d) {}
    ~Deeper() { --depth; }
    Deeper(const Deeper&) = delete;
    Deeper& operator=(const Deeper&) = delete;
  };
  static QString TooDeep() { return QStringLiteral("widgets and layouts nested more than %1 deep").arg(kMaxDepth); }

  QString Attribute(QLatin1StringView name) const { return xml_.attributes().value(name).toString(); }

  QWidget* Create(const QString& class_name, QWidget* parent) const {
    // MousePicture needs its picture's path, so it cannot use the kClasses factories; it gets
    // <res_dir>/mouse.svg.
    if (class_name == u"MousePicture") return new MousePicture(QDir(res_dir_).filePath(QStringLiteral("mouse.svg")), parent);
    for (const auto& [name, make] : kClasses)
      if (class_name == QLatin1StringView(name)) return make(parent);
    // An unknown class gives nullptr, which ReadWidget reports with the class name.
    return nullptr;
  }

  // At <widget>: the widget, its properties, children and layout. On failure the widget is
  // deleted again, so nothing half-built stays under the parent.
  QWidget* ReadWidget(QWidget* parent, bool root) {
    // Counts this widget before anything is created, so too deep a file fails before allocating.
    const Deeper deeper(depth_);
    if (depth_ > kMaxDepth) return Fail(TooDeep()), nullptr;
    const QString class_name = Attribute(QLatin1StringView("class"));
    QWidget* widget = Create(class_name, parent);
    if (!widget) {
      Fail(QStringLiteral("the widget class %1 is not one the program knows").arg(class_name));
      return nullptr;
    }
    widget->setObjectName(Attribute(QLatin1StringView("name")));
    auto* stack = qobject_cast<QStackedWidget*>(widget);
    // A stack's pages are added only as its child widgets are read, so a currentIndex property is
    // held until the loop ends and applied at the end.
    std::optional<int> current_page;  // set once the pages exist
    bool ok = true;
    while (ok && xml_.readNextStartElement()) {
      if (xml_.name() == u"property") {
        QString name;
        bool standard = true;
        Value value;
        ok = ReadProperty(&name, &standard, &value);
        if (ok && stack && name == u"currentIndex")
          current_page = value.number;
        else if (ok)
          ok = ApplyToWidget(widget, name, standard, value, root);
      } else if (xml_.name() == u"widget") {
        // The child is created with `widget` as its Qt parent, and on failure it has already
        // deleted itself.
        QWidget* child = ReadWidget(widget, false);
        ok = child != nullptr;
        if (ok && stack) stack->addWidget(child);
        // A scroll area takes each child as its scrolled widget.
        if (auto* scroll = qobject_cast<QScrollArea*>(widget); ok && scroll) scroll->setWidget(child);
      } else if (xml_.name() == u"layout") {
        ok = ReadLayout(widget, nullptr) != nullptr;
      } else if (xml_.name() == u"item") {
        ok = ReadListItem(widget);
      } else if (xml_.name() == u"zorder") {
        xml_.skipCurrentElement();
      } else {
        ok = Fail(QStringLiteral("<%1> in a widget is not supported").arg(xml_.name()));
      }
    }
    if (xml_.hasError()) ok = Fail(xml_.errorString());
    // A nested failure may have set error_ while this level's `ok` stayed true, so both are
    // checked. Deleting the widget takes its children and its installed layout with it.
    if (!ok || !error_.isEmpty()) {
      delete widget;
      return nullptr;
    }
    if (current_page) stack->setCurrentIndex(*current_page);
    return widget;
  }

  // At <item> of a combo box or list: its text.
  bool ReadListItem(QWidget* widget) {
    // An item with several text properties keeps the last; one with none adds an empty entry.
    // Properties other than text are read and dropped.
    QString text;
    while (xml_.readNextStartElement()) {
      QString name;
      bool standard = true;
      Value value;
      if (xml_.name() != u"property") return Fail(QStringLiteral("an item holds only properties"));
      if (!ReadProperty(&name, &standard, &value)) return false;
      if (name == u"text") text = value.text;
    }
    if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->addItem(text), true;
    if (auto* list = qobject_cast<QListWidget*>(widget)) return list->addItem(text), true;
    // Only a combo box or a list widget takes <item>; any other widget fails here.
    return Fail(QStringLiteral("%1 holds no items").arg(widget->objectName()));
  }

  // At <layout>: installed on `owner` when it is the widget's own, else a child of `outer`.
  QLayout* ReadLayout(QWidget* owner, QLayout* outer) {
    const Deeper deeper(depth_);
    if (depth_ > kMaxDepth) return Fail(TooDeep()), nullptr;
    const QString class_name = Attribute(QLatin1StringView("class"));
    // A top-level layout is built with its widget as parent, which installs it there. A nested one
    // is built with no parent, and the caller adds it into `outer`.
    QWidget* on = outer ? nullptr : owner;
    // Qt would leave a second layout unowned (and leaked) with a warning.
    if (on && on->layout())
      return Fail(QStringLiteral("%1 already has a layout").arg(on->objectName())), nullptr;
    QLayout* layout = nullptr;
    // Only these three layout classes are known.
    if (class_name == u"QVBoxLayout") layout = new QVBoxLayout(on);
    else if (class_name == u"QHBoxLayout") layout = new QHBoxLayout(on);
    else if (class_name == u"QGridLayout") layout = new QGridLayout(on);
    if (!layout) {
      Fail(QStringLiteral("the layout class %1 is not one the program knows").arg(class_name));
      return nullptr;
    }
    layout->setObjectName(Attribute(QLatin1StringView("name")));
    const QStringList stretch = Attribute(QLatin1StringView("stretch")).split(u',', Qt::SkipEmptyParts);
    Margins margins;
    bool ok = true;
    // A grid rejects "stretch", since the stretch list is applied only to box layouts. Failing
    // does not stop this loop, but only the first reason is kept.
    for (const QXmlStreamAttribute& a : xml_.attributes())
      if (a.name() != u"class" && a.name() != u"name" && !(a.name() == u"stretch" && !qobject_cast<QGridLayout*>(layout)))
        ok = Fail(QStringLiteral("the layout attribute %1 is not supported").arg(a.name()));
    while (ok && xml_.readNextStartElement()) {
      if (xml_.name() == u"property") {
        QString name;
        bool standard = true;
        Value value;
        // Margin properties are only collected here; everything else is set at once.
        ok = ReadProperty(&name, &standard, &value) && ApplyToLayout(layout, name, value, &margins);
      } else if (xml_.name() == u"item") {
        ok = ReadLayoutItem(layout, owner);
      } else {
        ok = Fail(QStringLiteral("<%1> in a layout is not supported").arg(xml_.name()));
      }
    }
    // Runs after every property is read, so margins the file leaves out become 0, even when the
    // layout fails.
    SetMargins(layout, margins);
    // "4,3": the first item takes four parts of the spare room, the second three.
    if (auto* box = qobject_cast<QBoxLayout*>(layout); ok && box)
      for (int i = 0; i < stretch.size() && i < box->count(); ++i) {
        bool number = false;
        box->setStretch(i, stretch[i].toInt(&number));
        if (!number) ok = Fail(QStringLiteral("the stretch %1 is not a list of numbers").arg(stretch.join(u',')));
      }
    if (!ok || xml_.hasError()) {
      // A nested layout has no owner yet, so it is deleted here. The children it had taken are
      // widgets parented to `owner` or layouts under this one.
      if (!on) delete layout;  // one installed on its widget goes with the widget
      return nullptr;
    }
    return layout;
  }

  // At <item> of a layout: one widget, layout or spacer, in a grid at its row and column.
  bool ReadLayoutItem(QLayout* layout, QWidget* owner) {
    auto* grid = qobject_cast<QGridLayout*>(layout);
    auto* box = qobject_cast<QBoxLayout*>(layout);
    // A missing row or column reads as 0 and a missing span as 1. A box layout ignores all four
    // and appends in file order.
    const int row = Attribute(QLatin1StringView("row")).toInt();
    const int column = Attribute(QLatin1StringView("column")).toInt();
    const QString row_span_text = Attribute(QLatin1StringView("rowspan"));
    const QString column_span_text = Attribute(QLatin1StringView("colspan"));
    const int row_span = row_span_text.isEmpty() ? 1 : row_span_text.toInt();
    const int column_span = column_span_text.isEmpty() ? 1 : column_span_text.toInt();
    for (const QXmlStreamAttribute& a : xml_.attributes())
      if (a.name() != u"row" && a.name() != u"column" && a.name() != u"rowspan" && a.name() != u"colspan")
        return Fail(QStringLiteral("the layout item attribute %1 is not supported").arg(a.name()));
    while (xml_.readNextStartElement()) {
      if (xml_.name() == u"widget") {
        // Widgets inside layouts, at any nesting, are children of `owner`, the widget whose layout
        // tree this is, not of a layout.
        QWidget* widget = ReadWidget(owner, false);
        if (!widget) return false;
        // The layout is always one of the three known classes, so exactly one of grid and box is
        // non-null.
        if (grid) grid->addWidget(widget, row, column, row_span, column_span);
        else box->addWidget(widget);
      } else if (xml_.name() == u"layout") {
        // Passing `layout` as outer makes the inner layout unparented until it is added on the
        // next line.
        QLayout* inner = ReadLayout(owner, layout);
        if (!inner) return false;
        if (grid) grid->addLayout(inner, row, column, row_span, column_span);
        else box->addLayout(inner);
      } else if (xml_.name() == u"spacer") {
        QSpacerItem* spacer = ReadSpacer();
        if (!spacer) return false;
        if (grid) grid->addItem(spacer, row, column, row_span, column_span);
        else box->addItem(spacer);
      } else {
        return Fail(QStringLiteral("<%1> in a layout item is not supported").arg(xml_.name()));
      }
    }
    return true;
  }

  // At <spacer>: stretches along its orientation, keeps its size across.
  QSpacerItem* ReadSpacer() {
    bool vertical = false;
    QSize size(0, 0);
    // A spacer with no sizeType stretches, as Expanding.
    int type = QSizePolicy::Expanding;
    while (xml_.readNextStartElement()) {
      QString name;
      bool standard = true;
      Value value;
      if (xml_.name() != u"property") return Fail(QStringLiteral("a spacer holds only properties")), nullptr;
      if (!ReadProperty(&name, &standard, &value)) return nullptr;
      if (name == u"orientation") {
        // Matches "Qt::Vertical" or a bare "Vertical"; anything else counts as horizontal.
        vertical = value.text.endsWith(QLatin1StringView("Vertical"));
      } else if (name == u"sizeHint") {
        size = value.size;
      } else if (name == u"sizeType") {
        // Only the part after the last "::" is looked up, so "QSizePolicy::Fixed" becomes "Fixed".
        const std::optional<int> policy = EnumValue<QSizePolicy::Policy>(value.text.section(QLatin1StringView("::"), -1));
        if (!policy) return Fail(QStringLiteral("unknown size type %1").arg(value.text)), nullptr;
        type = *policy;
      }
    }
    const auto stretch = static_cast<QSizePolicy::Policy>(type);
    // The chosen policy applies along the spacer's orientation and Minimum across it, so a
    // horizontal spacer grows in width while its height stays at least its size hint's.
    return new QSpacerItem(size.width(), size.height(), vertical ? QSizePolicy::Minimum : stretch,
                           vertical ? stretch : QSizePolicy::Minimum);
  }

  // At <property>: its name, whether it is one of the class's own (not stdset="0") and value.
  bool ReadProperty(QString* name, bool* standard, Value* value) {
    *name = Attribute(QLatin1StringView("name"));
    *standard = Attribute(QLatin1StringView("stdset")) != u"0";
    // The first child element is the value. Any further children are skipped unread.
    if (!xml_.readNextStartElement()) return Fail(QStringLiteral("the property %1 has no value").arg(*name));
    if (!ReadValue(value)) return false;
    while (xml_.readNextStartElement()) xml_.skipCurrentElement();
    return true;
  }

  bool ReadNumber(int* number) {
    bool ok = false;
    // Any text that toInt rejects fails with the text, e.g. "12px".
    const QString text = xml_.readElementText();
    *number = text.toInt(&ok);
    return ok || Fail(QStringLiteral("%1 is not a number").arg(text));
  }

  // At the value element of a property.
  bool ReadValue(Value* v) {
    using K = Value::Kind;
    const QStringView tag = xml_.name();
    // These kinds keep their raw text. Interpreting it waits until the target property's type is
    // known.
    if (tag == u"string" || tag == u"cstring" || tag == u"enum" || tag == u"set" || tag == u"cursorShape") {
      v->kind = tag == u"string"    ? K::kString
                : tag == u"cstring" ? K::kCString
                : tag == u"enum"    ? K::kEnum
                : tag == u"set"     ? K::kSet
                                    : K::kCursor;
      v->text = xml_.readElementText();
      return true;
    }
    if (tag == u"number") return v->kind = K::kNumber, ReadNumber(&v->number);
    if (tag == u"bool") {
      v->kind = K::kBool;
      // Only the exact text "true" is true; anything else is false.
      v->flag = xml_.readElementText() == u"true";
      return true;
    }
    if (tag == u"size" || tag == u"rect") {
      v->kind = tag == u"size" ? K::kSize : K::kRect;
      int x = 0, y = 0, width = 0, height = 0;
      while (xml_.readNextStartElement()) {
        const QStringView part = xml_.name();
        // Parts may come in any order and missing ones stay 0. A <size> fills both size and rect,
        // so a size also reads as a rect at 0,0.
        int* into = part == u"x" ? &x : part == u"y" ? &y : part == u"width" ? &width : part == u"height" ? &height : nullptr;
        if (!into) return Fail(QStringLiteral("<%1> in a size is not supported").arg(part));
        if (!ReadNumber(into)) return false;
      }
      v->size = QSize(width, height);
      v->rect = QRect(x, y, width, height);
      return true;
    }
    if (tag == u"sizepolicy") {
      v->kind = K::kSizePolicy;
      // The attributes hold bare policy names such as "Expanding"; either one missing or unknown
      // fails.
      const std::optional<int> across = EnumValue<QSizePolicy::Policy>(Attribute(QLatin1StringView("hsizetype")));
      const std::optional<int> down = EnumValue<QSizePolicy::Policy>(Attribute(QLatin1StringView("vsizetype")));
      if (!across || !down) return Fail(QStringLiteral("unknown size policy"));
      v->policy = QSizePolicy(static_cast<QSizePolicy::Policy>(*across), static_cast<QSizePolicy::Policy>(*down));
      while (xml_.readNextStartElement()) {
        int stretch = 0;
        const bool horizontal = xml_.name() == u"horstretch";
        if (!horizontal && xml_.name() != u"verstretch") return Fail(QStringLiteral("<%1> in a size policy is not supported").arg(xml_.name()));
        if (!ReadNumber(&stretch)) return false;
        if (horizontal) v->policy.setHorizontalStretch(stretch);
        else v->policy.setVerticalStretch(stretch);
      }
      return true;
    }
    return Fail(QStringLiteral("a <%1> value is not supported").arg(tag));
  }

  // The properties every layout file sets often are set directly; the rest by name.
  bool ApplyToWidget(QWidget* w, const QString& name, bool standard, const Value& v, bool root) {
    using K = Value::Kind;
    // A stdset="0" property becomes a dynamic property. Numbers, bools and sizes keep their type;
    // every other kind is stored as its text.
    if (!standard) {
      w->setProperty(name.toLatin1().constData(), v.kind == K::kNumber ? QVariant(v.number)
                                                   : v.kind == K::kBool ? QVariant(v.flag)
                                                   : v.kind == K::kSize ? QVariant(v.size)
                                                                        : QVariant(v.text));
      return true;
    }
    if (name == u"minimumSize" && v.kind == K::kSize) return w->setMinimumSize(v.size), true;
    if (name == u"maximumSize" && v.kind == K::kSize) return w->setMaximumSize(v.size), true;
    if (name == u"geometry" && v.kind == K::kRect) {
      // A root widget takes only the rectangle's size.
      if (root) w->resize(v.rect.size());  // where a window opens is the program's choice
      else w->setGeometry(v.rect);
      return true;
    }
    if (name == u"cursor" && v.kind == K::kCursor) {
      const std::optional<int> shape = EnumValue<Qt::CursorShape>(v.text);
      if (!shape) return Fail(QStringLiteral("unknown cursor %1").arg(v.text));
      return w->setCursor(QCursor(static_cast<Qt::CursorShape>(*shape))), true;
    }
    // Text on a widget that is neither a label nor a button, such as a line edit, falls through to
    // ApplyByName.
    if (name == u"text" && v.kind == K::kString) {
      if (auto* label = qobject_cast<QLabel*>(w)) return label->setText(v.text), true;
      if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->setText(v.text), true;
    }
    if (name == u"buddy" && v.kind == K::kCString) {
      auto* label = qobject_cast<QLabel*>(w);
      if (!label) return Fail(QStringLiteral("only a label has a partner"));
      // Held until Read has built the whole file, since the partner may not exist yet.
      buddies_.emplace_back(label, v.text);
      return true;
    }
    return ApplyByName(w, name, v);
  }

  // The four margins are gathered and set together once the layout's properties are read; one
  // the file does not give is 0, as in Designer's files (not the style's default).
  struct Margins {
    // Unset sides stay empty, so SetMargins can tell them from an explicit value.
    std::optional<int> left, top, right, bottom;
  };

  bool ApplyToLayout(QLayout* layout, const QString& name, const Value& v, Margins* margins) {
    // Only numbers named as one of the four margins are collected; other properties go through the
    // meta-object.
    if (v.kind != Value::Kind::kNumber) return ApplyByName(layout, name, v);
    std::optional<int>* side = name == u"leftMargin"    ? &margins->left
                               : name == u"topMargin"   ? &margins->top
                               : name == u"rightMargin" ? &margins->right
                               : name == u"bottomMargin" ? &margins->bottom
                                                          : nullptr;
    if (!side) return ApplyByName(layout, name, v);
    *side = v.number;
    return true;
  }

  static void SetMargins(QLayout* layout, const Margins& m) {
    layout->setContentsMargins(m.left.value_or(0), m.top.value_or(0), m.right.value_or(0), m.bottom.value_or(0));
  }

  // Sets the property through Qt's meta-object by name. It fails with the class name when the
  // object has no such property, and with the value text when the write does not take it.
  bool ApplyByName(QObject* o, const QString& name, const Value& v) {
    using K = Value::Kind;
    const QMetaObject* meta = o->metaObject();
    const int index = meta->indexOfProperty(name.toLatin1().constData());
    if (index < 0) return Fail(QStringLiteral("%1 has no property %2").arg(QLatin1StringView(meta->className()), name));
    const QMetaProperty property = meta->property(index);
    QVariant value;
    switch (v.kind) {
      case K::kEnum:
      case K::kSet: {
        bool ok = false;
        const QByteArray keys = v.text.toLatin1();
        // A flag property takes "A|B" through keysToValue; a plain enum takes a single key.
        int n = property.isFlagType() ? property.enumerator().keysToValue(keys.constData(), &ok)
                                      : property.enumerator().keyToValue(keys.constData(), &ok);
        // The int is copied bytewise into the property's own meta type, so this requires an enum
        // property whose type is int-sized.
        if (!property.isEnumType() || !ok || property.metaType().sizeOf() != sizeof n)
          return Fail(QStringLiteral("%1 is not a value of %2").arg(v.text, name));
        value = QVariant(property.metaType(), &n);
        break;
      }
      case K::kString: value = v.text; break;
      case K::kCString: value = v.text.toLatin1(); break;
      case K::kNumber: value = v.number; break;
      case K::kBool: value = v.flag; break;
      case K::kSize: value = v.size; break;
      case K::kRect: value = v.rect; break;
      case K::kSizePolicy: value = QVariant::fromValue(v.policy); break;
      case K::kCursor: {
        const std::optional<int> shape = EnumValue<Qt::CursorShape>(v.text);
        if (!shape) return Fail(QStringLiteral("unknown cursor %1").arg(v.text));
        value = QVariant::fromValue(QCursor(static_cast<Qt::CursorShape>(*shape)));
        break;
      }
    }
    return property.write(o, value) || Fail(QStringLiteral("%1 cannot be set to %2").arg(name, value.toString()));
  }

  QString res_dir_;
  QXmlStreamReader xml_;
  QString error_;
  std::vector<std::pair<QLabel*, QString>> buddies_;  // set once the whole file is built
  static constexpr int kMaxDepth = 100;
  int depth_ = 0;  // widgets and layouts open around the one being read
};

}  // namespace

// Reads the skin file, then parses it. Either failure returns nullptr. A parse failure's reason is
// prefixed with the file name.
QWidget* ReadLayout(const QString& res_dir, const QString& file, QWidget* parent, QString* error) {
  Result<QByteArray> layout = ReadSkinFile(QDir(res_dir).filePath(file));
  if (!layout) {
    if (error) *error = QString::fromStdString(layout.error());
    return nullptr;
  }
  QString why;
  QWidget* root = ReadLayoutText(res_dir, *layout, parent, &why);
  if (!root && error) *error = QStringLiteral("the skin file %1 is not a valid layout: %2").arg(file, why);
  return root;
}

QWidget* ReadLayoutText(const QString& res_dir, const QByteArray& text, QWidget* parent, QString* error) {
  // A fresh Reader per call, so no depth, partners or error carry over from another text.
  Reader reader(res_dir, text);
  QWidget* root = reader.Read(parent);
  if (!root && error) *error = reader.error();
  return root;
}

}  // namespace mw::qt
