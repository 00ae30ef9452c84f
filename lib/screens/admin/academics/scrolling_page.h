#pragma once

class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace lorvane::academics {

// Fills `tab` with a frameless area that scrolls up and down only (the page
// follows the tab's width) and returns the page's column, with the console's
// margins and `spacing` between its parts. The page is column->parentWidget().
// `area`, when given, receives the scroll area.
QVBoxLayout *scrollingColumn(QWidget *tab, int spacing = 12, QScrollArea **area = nullptr);

}  // namespace lorvane::academics
