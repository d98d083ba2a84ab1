// A timing trace of start-up for the whole-program benchmark (bench/app/startup_bench.py).
//
// Only when the environment holds VIVADEZI_TIMING_TRACE (any value) does the program watch and
// write anything: start-up's steps, the main window's first paint, the start-up splash's
// showing and closing, the end of every background job with the tree pane's node count, the
// tree pane's first paint after that, the event loop's first turn, and every time the GUI
// thread's event loop did not turn for a few milliseconds or more. One line each, on the error
// stream ("vivadezi.err"):
//
//   timing: <event> <CLOCK_MONOTONIC in nanoseconds> [<number>]
//
// The clock is the one a launcher reads too (Python's time.monotonic_ns), so the launcher counts
// from the moment it started the program. Without the variable this costs one getenv.
#pragma once

#include <cstdint>

class MainWindow;

namespace timing_trace {

// The monotonic clock's time now, in nanoseconds.
std::int64_t Now();
// Whether the trace was asked for (read once).
bool Enabled();
// Writes the line of an event that happened `at`; a number of -1 is left out.
void MarkAt(const char* event, std::int64_t at, std::int64_t number = -1);
// Writes the line of an event that happens now.
void Mark(const char* event);
// Starts watching the GUI thread's event loop, the windows' showing and painting and the main
// window's jobs; start-up calls it once the main window exists. The watcher is a child of the
// window.
void Watch(MainWindow& window);

} // namespace timing_trace
