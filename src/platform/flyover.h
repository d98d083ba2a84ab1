#pragma once
// Fly-over help: while the pointer rests on a control of a frame, a tool tip shows the string
// resource whose id is the control's id (or its nearest ancestor's that has a text). The tip
// appears after the initial delay; moving to another control while a tip is shown shows the
// next one after the reshow delay. The tips' background colour is a setting of the program.

#include <QColor>
#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTimer>

class QWidget;

namespace platform {

class FlyOverHelp : public QObject {
    Q_OBJECT
public:
    explicit FlyOverHelp(QWidget* frame, int initialDelayMs = 100, int reshowDelayMs = 3000);
    ~FlyOverHelp() override;

    // Attached: the frame's controls show their tips; detached: none.
    void setAttached(bool attached);
    bool isAttached() const { return attached_; }
    void setDelays(int initialDelayMs, int reshowDelayMs);
    int initialDelay() const { return initialDelay_; }
    int reshowDelay() const { return reshowDelay_; }
    void setBackgroundColor(const QColor& color);
    QColor backgroundColor() const { return color_; }

    // The fly-over text of a control: the string resource of the first id on the way from the
    // control up to the frame that has one; "" when none has.
    static QString textFor(const QWidget* control);

    // The text shown now, "" when no tip is shown.
    QString shownText() const { return shown_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether a widget stands in the frame (or in its floating tool bar's window).
    bool inFrame(const QWidget* widget) const;

    void show();
    void hide();

    QPointer<QWidget> frame_;
    bool attached_ = false;
    int initialDelay_;
    int reshowDelay_;
    QColor color_;
    QTimer timer_;
    QPointer<QWidget> pending_;
    QPoint pendingPosition_;
    QString shown_;
    // When the last tip was hidden: a tip that follows soon after uses the reshow delay.
    QElapsedTimer sinceHidden_;
};

} // namespace platform
