#pragma once

#include <vector>

#include "ui/framework/anchoring.h"

// The main window's template in dialog units and its anchoring table.

enum class ControlKind {
    PushButton, // a push button with a caption (icon buttons get their icon later)
    IconButton, // an icon button without a caption
    NumberEdit, // digits only, scrolls horizontally
    DropList,   // a drop-down list
    EditCombo,  // a combo box with an edit field
    CheckBox,
    WrappingCheckBox, // a check box whose caption takes several lines
    Label,
    RightLabel, // right-aligned text
    GroupBox,
    FileList,
    Preview,
    ProgressBar,
};

struct ControlTemplate {
    int id;
    ControlKind kind;
    int x, y, w, h; // dialog units
};

// Client size of the main window in dialog units.
inline constexpr int kMainDialogWidth = 557;
inline constexpr int kMainDialogHeight = 310;
// The smallest client area the user can drag the window to, in dialog units: the template's
// width, since any narrower the controls at the right run into those at the left, and the height
// of a 845 x 520 pixel window at 6 x 13 base units without its frame, caption and menu bar.
inline constexpr int kMainMinWidth = kMainDialogWidth;
inline constexpr int kMainMinHeight = 292;

// Every control, in template order, which is also the tab order.
const std::vector<ControlTemplate>& MainDialogTemplate();

// How each control follows the client area when the window is resized.
const std::vector<AnchorRule>& MainDialogAnchors();
