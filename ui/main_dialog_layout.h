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
// The smallest window the user can drag it to, frame included, in pixels.
inline constexpr int kMainMinWidth = 845;
inline constexpr int kMainMinHeight = 520;

// Every control, in template order, which is also the tab order.
const std::vector<ControlTemplate>& MainDialogTemplate();

// How each control follows the client area when the window is resized.
const std::vector<AnchorRule>& MainDialogAnchors();
