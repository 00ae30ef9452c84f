#pragma once

#include <QMargins>

class QVBoxLayout;
class QWidget;

namespace lorvane {

// Lays `screen` out as `topBar` over a body that scrolls, without a frame, and
// returns the body's column, with `margins` and `spacing`, for the caller to fill.
QVBoxLayout *scrollingPage(QWidget *screen, QWidget *topBar, const QMargins &margins, int spacing);

}  // namespace lorvane
