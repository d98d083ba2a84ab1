#include "app/timing_trace.h"

#include "app/main_window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace timing_trace {

namespace {

// The heartbeat's period: the loop is seen to turn at least this often while it can.
constexpr int kHeartbeatMilliseconds = 1;
// Shorter gaps between two beats are not written: they are a third of a frame at 60 Hz or less,
// nobody sees them, and on a busy machine there are thousands.
constexpr std::int64_t kReportedGapNanoseconds = 5'000'000;

// Watches from the application's event filter, so that no window needs a hook of its own: the
// splash is recognised by its class.
class Watcher : public QObject {
public:
    explicit Watcher(MainWindow& window) : QObject(&window), window_(window) {
        heartbeat_.setTimerType(Qt::PreciseTimer);
        heartbeat_.setInterval(kHeartbeatMilliseconds);
        connect(&heartbeat_, &QTimer::timeout, this, [this] { beat(); });
        connect(&window_, &MainWindow::jobEnded, this, [this] {
            MarkAt("job-ended", Now(), window_.treePane()->objectCount());
            treePaintAwaited_ = true;
        });
        QCoreApplication::instance()->installEventFilter(this);
        lastBeat_ = Now();
        heartbeat_.start();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::Paint && type != QEvent::Show && type != QEvent::Hide) {
            return false;
        }
        if (watched == &window_ && type == QEvent::Paint && !windowPainted_) {
            windowPainted_ = true;
            Mark("window-painted");
        } else if (treePaintAwaited_ && type == QEvent::Paint &&
                   watched == window_.treePane()->viewport()) {
            treePaintAwaited_ = false;
            Mark("tree-painted");
        } else if (watched->isWidgetType() && watched->inherits("AboutBox")) {
            if (type == QEvent::Show) {
                Mark("about-shown");
            } else if (type == QEvent::Hide) {
                Mark("about-closed");
            }
        }
        return false;
    }

private:
    void beat() {
        const std::int64_t now = Now();
        if (!turned_) {
            turned_ = true;
            MarkAt("first-turn", now);
        } else if (now - lastBeat_ >= kReportedGapNanoseconds) {
            MarkAt("stall", now, (now - lastBeat_) / 1000); // microseconds, ending now
        }
        lastBeat_ = now;
    }

    MainWindow& window_;
    QTimer heartbeat_;
    std::int64_t lastBeat_ = 0;
    bool turned_ = false;
    bool windowPainted_ = false;
    bool treePaintAwaited_ = false;
};

} // namespace

std::int64_t Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

bool Enabled() {
    static const bool enabled = std::getenv("VIVADEZI_TIMING_TRACE") != nullptr;
    return enabled;
}

void MarkAt(const char* event, std::int64_t at, std::int64_t number) {
    if (!Enabled()) {
        return;
    }
    if (number < 0) {
        std::fprintf(stderr, "timing: %s %lld\n", event, static_cast<long long>(at));
    } else {
        std::fprintf(stderr, "timing: %s %lld %lld\n", event, static_cast<long long>(at),
                     static_cast<long long>(number));
    }
}

void Mark(const char* event) {
    MarkAt(event, Now());
}

void Watch(MainWindow& window) {
    if (Enabled()) {
        new Watcher(window);
    }
}

} // namespace timing_trace
