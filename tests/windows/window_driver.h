#pragma once
// Drives a secondary window the way a user does, from inside its modal loop: the window's own
// tests and the tests of the commands that open it share these steps.

#include "platform/controls.h"
#include "platform/frame.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace testing_support {

// Runs `user` on the first window of type Window that is shown and active, inside its modal
// loop. A window the actions leave open is closed, with a failure unless `mayStayOpen`.
template <class Window>
void WhenShown(std::function<void(Window&)> user, bool mayStayOpen = false) {
    auto* poll = new QTimer;
    poll->setInterval(5);
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(poll, &QTimer::timeout, [poll, user, started, mayStayOpen] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* window = dynamic_cast<Window*>(widget);
            // Keys reach a window's shortcuts once it is the active window.
            if (window && window->isVisible() && window->isActiveWindow()) {
                poll->stop();
                poll->deleteLater();
                user(*window);
                if (window->isVisible()) {
                    if (!mayStayOpen) {
                        ADD_FAILURE() << "the window stayed open";
                    }
                    window->close();
                }
                return;
            }
        }
        if (started->elapsed() > 10000) {
            poll->stop();
            poll->deleteLater();
            ADD_FAILURE() << "no such window was shown";
        }
    });
    poll->start();
}

// Clicks the push button, radio button or check box with the control id.
inline void ClickControl(QWidget& window, int id) {
    auto* button = platform::FindControl<QAbstractButton>(&window, id);
    ASSERT_NE(button, nullptr) << id;
    ASSERT_TRUE(button->isEnabled()) << id;
    QTest::mouseClick(button, Qt::LeftButton);
}

// Replaces the text of the entry field with the control id by `text`, typed.
inline void TypeInto(QWidget& window, int id, const QString& text) {
    auto* entry = platform::FindControl<QLineEdit>(&window, id);
    ASSERT_NE(entry, nullptr) << id;
    entry->setFocus();
    entry->selectAll();
    QTest::keyClick(entry, Qt::Key_Delete);
    for (const QChar character : text) {
        if (character.unicode() < 0x80) {
            QTest::keyClick(entry, character.toLatin1());
        } else {
            // A key that gives a character beyond ASCII, as a keyboard layout or input method
            // gives it.
            QTest::sendKeyEvent(QTest::Click, entry, Qt::Key_unknown, QString(character),
                                Qt::NoModifier);
        }
    }
}

} // namespace testing_support
