#pragma once

#include <QIcon>

namespace lorvane::svg_icons {

// A 24-unit line drawing (black strokes of width 2 with round ends, no fill),
// drawn afresh at whatever size it is shown, so it stays crisp. `body` is the
// SVG elements inside the drawing.
QIcon line(const char *body);

// A 24-unit filled path ("d" data, even-odd fill), kept at sizes that stay
// sharp from 16 to 128 px, each rendered the first time it is drawn from.
QIcon filledPath(const char *pathData);

}  // namespace lorvane::svg_icons
