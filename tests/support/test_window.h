#pragma once

#include "lib/widgets/shell/page_navigator.h"

#include <QWidget>

namespace lorvane::test {

// A shown window holding a page stack, `firstPage` at the bottom, as a
// portal's frame holds its pages; pages a screen pushes land on `navigator`.
struct TestWindow {
    QWidget window;
    PageNavigator *navigator;

    explicit TestWindow(QWidget *firstPage, int width = 1280, int height = 800);
};

}  // namespace lorvane::test
