#pragma once

class QLayout;

namespace lorvane {

// Empties a layout, inner layouts included, so that it can be filled again.
// Its widgets leave the widget tree at once (searches and screen readers no
// longer meet them) and are deleted once the event that asked for it is over,
// which may be one of their own clicks.
void clearLayout(QLayout *layout);

}  // namespace lorvane
