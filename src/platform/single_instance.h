#pragma once
// One running copy per user: the first copy listens on a local socket named "Vivadezi" in the
// user's runtime directory; a second copy finds it, asks it to restore and raise its main
// window, and ends.

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

namespace platform {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& name = QStringLiteral("Vivadezi"),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this is the first copy (it now listens); false when another copy runs, which
    // has been asked to raise its window.
    bool claim();
    // Called in the first copy whenever a later copy asks it to raise its window.
    void onRaiseRequested(std::function<void()> raise) { raise_ = std::move(raise); }

    // The socket's full path: $XDG_RUNTIME_DIR/<name>, else <temp>/<name>-<uid>.
    QString socketPath() const { return path_; }

private:
    QString path_;
    QLocalServer* server_ = nullptr;
    std::function<void()> raise_;
};

// Restores a minimised window, shows it and brings it to the front.
void RestoreAndRaise(class QWidget* window);

} // namespace platform
