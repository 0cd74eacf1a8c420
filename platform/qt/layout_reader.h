#pragma once
// Builds widgets from a layout file of the skin (Qt Designer's format), read as a stream.
// Qt's own loader builds a document tree of the whole file first, looks every property up by
// name and brings in its library with OpenGL behind it: a quarter of the start-up time went
// there. This reader knows the widgets, layouts and property kinds the skin uses and refuses
// anything else with the file's line, so a skin never half-loads silently.
#include <QByteArray>
#include <QString>

class QWidget;

namespace mw::qt {

// The root widget of `file` (under `res_dir`), made a child of `parent`; nullptr and the
// reason in `error` when the file cannot be read or holds something this reader cannot build.
QWidget* ReadLayout(const QString& res_dir, const QString& file, QWidget* parent, QString* error);
// The same from the file's text (`res_dir` is where pictures the layout names are found).
QWidget* ReadLayoutText(const QString& res_dir, const QByteArray& text, QWidget* parent, QString* error);

}  // namespace mw::qt
