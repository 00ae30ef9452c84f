#pragma once

#include <chrono>
#include <functional>

class QObject;

namespace lorvane {

// Makes the rows of a list a slice at a time: as many as fit in a few
// milliseconds, then the rest on later turns of the event loop, so that a
// screen showing a large school's records never holds the UI thread for more
// than a frame while its rows are built, laid out and painted.
//
// The first slice is made before this returns, so the top of the list
// appears with it. `make(i)` is called for every i in [0, count) in order,
// then `done` once. The work belongs to `context` (the widget the rows are
// added to): deleting it, or starting another fill on it, stops the rest.
//
// `slice` is the time a slice may take. The short default suits a list that
// lays out only the rows a slice adds; a list that lays out all its rows
// again on every turn takes longer slices, and so fewer turns.
inline constexpr std::chrono::milliseconds kShortSlice{3};
inline constexpr std::chrono::milliseconds kLongSlice{6};
void fillInSlices(QObject *context, int count, std::function<void(int)> make, std::function<void()> done = {},
                  std::chrono::milliseconds slice = kShortSlice);

// True while `context` has rows of a fill still to make.
bool isFilling(const QObject *context);

}  // namespace lorvane
