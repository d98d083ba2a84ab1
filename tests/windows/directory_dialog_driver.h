#pragma once
// Drives the directory dialog the way a user does, from inside its modal loop: tests of the
// dialog itself and of the commands that open it share these steps.

#include "platform/controls.h"
#include "windows/directory_dialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace testing_support {

using DirectoryDialogActions = std::function<void(DirectoryDialog&)>;

// Runs `user` on the first directory dialog that opens, inside its modal loop, as a user acts
// on a shown dialog. A dialog the actions leave open is closed with a failure.
inline void WhenDialogOpens(DirectoryDialogActions user) {
    auto* poll = new QTimer;
    poll->setInterval(5);
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(poll, &QTimer::timeout, [poll, user, started] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* dialog = dynamic_cast<DirectoryDialog*>(window);
            // Keys reach a window's shortcuts once it is the active window.
            if (dialog && dialog->isVisible() && dialog->isActiveWindow()) {
                poll->stop();
                poll->deleteLater();
                user(*dialog);
                if (dialog->isVisible()) {
                    ADD_FAILURE() << "the dialog stayed open";
                    dialog->dismiss(0);
                }
                return;
            }
        }
        if (started->elapsed() > 10000) {
            poll->stop();
            poll->deleteLater();
            ADD_FAILURE() << "no directory dialog opened";
        }
    });
    poll->start();
}

inline void Click(DirectoryDialog& dialog, int id) {
    auto* button = platform::FindControl<QPushButton>(&dialog, id);
    ASSERT_NE(button, nullptr) << id;
    QTest::mouseClick(button, Qt::LeftButton);
}

// Replaces the text of the path entry by `text`, typed.
inline void TypePath(DirectoryDialog& dialog, const std::string& text) {
    auto* entry = platform::FindControl<QLineEdit>(&dialog, DirectoryDialog::kPathEntryId);
    entry->setFocus();
    entry->selectAll();
    QTest::keyClick(entry, Qt::Key_Delete);
    QTest::keyClicks(entry, QString::fromStdString(text));
}

} // namespace testing_support
