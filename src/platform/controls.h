#pragma once
// Controls are ordinary toolkit widgets that carry a resource id. The id finds the control
// (tests and windows look controls up by id), names its fly-over text and its help panel.

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QSpinBox>
#include <QString>
#include <QWidget>

#include <string>

class QRadioButton;

namespace platform {

// Gives a widget its resource id (also its object name "id<number>").
void SetControlId(QWidget* widget, int id);
// The resource id of a widget, or 0 when it has none.
int ControlId(const QWidget* widget);

// The first widget of type T at or below `root` with resource id `id`, or nullptr.
QWidget* FindControlWidget(const QWidget* root, int id);
template <class T> T* FindControl(const QWidget* root, int id) {
    return qobject_cast<T*>(FindControlWidget(root, id));
}

// Creates a control of type T with a resource id and a parent; further arguments go to T's
// constructor before the parent. PlaceChild (geometry.h) puts it at a lower-left rectangle.
template <class T, class... Args> T* CreateControl(int id, QWidget* parent, Args&&... args) {
    T* control = new T(std::forward<Args>(args)..., parent);
    SetControlId(control, id);
    return control;
}

// A label written with "~" before its mnemonic letter, in the toolkit's "&" form ("&&" keeps a
// literal ampersand).
QString MnemonicText(const std::string& label);

// Sets a radio button's state without the toolkit's automatic exclusiveness getting in the way:
// a radio can be cleared even when it is the checked one of its group.
void SetRadioChecked(QRadioButton* radio, bool checked);

// A numeric spin button: a range and a field of at most `digits` characters; a typed value
// outside the range is refused.
class NumericSpinButton : public QSpinBox {
    Q_OBJECT
public:
    NumericSpinButton(int minimum, int maximum, int digits, QWidget* parent = nullptr);
};

// The sixteen colours of the program's colour list, by index (0 "White" ... 15 "Pale Gray").
inline constexpr int kColorCount = 16;
QColor IndexedColor(int index);
const char* IndexedColorName(int index);
inline constexpr int kPaleGray = 15;

// Sets a widget's background colour.
void SetBackgroundColor(QWidget* widget, const QColor& color);

// A font by face name and point size. The faces "Helv", "System" and "Courier" of the program's
// settings map to the fontconfig families sans-serif and monospace at the same size.
QFont MakeFont(const QString& face, int pointSize);
QString FontFamilyFor(const QString& face);

// Bitmaps and icons of the resource table, from the desktop's icon theme (or, without a desktop,
// a full theme installed on the system) or drawn by the program.
QPixmap LoadBitmap(int id, int size);
QIcon LoadIcon(int id);
// The program's own picture of a bitmap, whatever the theme holds.
QPixmap DrawnBitmap(int id, int size);
// How a picture shows on a disabled button: grey and faded, so that it differs from the picture
// even where that is grey already (the style's own greying leaves such pictures as they are).
QPixmap DisabledBitmap(const QPixmap& picture);
// A tool-bar button's icon: bitmap `id` at `size`, with its disabled rendering.
QIcon ToolBarIcon(int id, int size);

// The string resource `id` as a QString ("" when missing).
QString ResourceString(int id);

} // namespace platform
