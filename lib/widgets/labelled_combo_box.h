#pragma once

namespace lorvane {

// How drop-downs present themselves to screen readers: by the name of their
// field ("Region", from their accessible name or their label's buddy), with
// the chosen entry as their value. Qt's own presentation on Linux names a
// drop-down by its chosen entry, so once a value is picked the field's name is
// lost. Installed once for the whole program; safe to call again.
void installLabelledComboBoxes();

}  // namespace lorvane
