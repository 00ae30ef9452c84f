/*
 * Builds a shown window whose page stack fills it to the edges.
 */
#include "support/test_window.h"

#include "support/test_support.h"

#include <QHBoxLayout>

namespace lorvane::test {

TestWindow::TestWindow(QWidget *firstPage, int width, int height)
{
    navigator = new PageNavigator(&window);
    auto *layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(navigator);
    navigator->push(firstPage);
    window.resize(width, height);
    window.show();
    // Handles events posted by the steps above before the test continues.
    processEvents();
}

}  // namespace lorvane::test
