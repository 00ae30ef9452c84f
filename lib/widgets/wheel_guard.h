#pragma once

namespace lorvane {

// Drop-downs and spin boxes inside a scrolling page take the mouse wheel only
// once they have the keyboard focus; until then the wheel scrolls the page, so
// that scrolling past a field never changes its value unnoticed. They no longer
// take the focus from the wheel either (a click or Tab gives it). Installed once
// for the whole program; safe to call again. Needs the application object.
void installWheelGuard();

}  // namespace lorvane
