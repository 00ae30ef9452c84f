#pragma once

namespace lorvane {

// How the program's controls present themselves to screen readers, installed
// once for the whole program (safe to call again):
//  - a button carries out its action as a click, exactly as the mouse does,
//    after the reader's call returns. Qt's own presentation of a button that
//    can be selected (a filter chip, a status choice, a tile) flips its state
//    without a click, so a screen that listens for clicks would show a choice
//    as made while nothing happened; one of a set where exactly one is chosen
//    reads as a radio button;
//  - an icon that only decorates a text field (a search field's magnifier) is
//    a picture, not a button without a name;
//  - drop-downs keep the name of their field once a value is chosen (see
//    labelled_combo_box.h).
void installAccessibleControls();

// A button with this property set to true presents itself through an
// interface of its own (the avatar's menu button).
inline constexpr char kOwnAccessibleInterface[] = "ownAccessibleInterface";
// A selectable button with this property set to true is one of a set of which
// exactly one is chosen (a filter's chips), kept so by its screen rather than
// by a button group: it reads as a radio button.
inline constexpr char kOneOfSet[] = "oneOfSet";

}  // namespace lorvane
