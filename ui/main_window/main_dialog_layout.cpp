#include "ui/main_window/main_dialog_layout.h"

const std::vector<ControlTemplate>& MainDialogTemplate()
{
    using K = ControlKind;
    static const std::vector<ControlTemplate> controls = {
        {1003, K::PushButton, 6, 126, 83, 14},    // add image files
        {1004, K::PushButton, 105, 126, 83, 14},  // add a folder
        {1005, K::PushButton, 204, 126, 83, 14},  // remove the selected files
        {1006, K::PushButton, 303, 126, 83, 14},  // remove all files
        {1017, K::NumberEdit, 240, 157, 40, 14},  // target width
        {1021, K::DropList, 286, 157, 41, 45},    // unit of the width
        {1020, K::NumberEdit, 240, 174, 40, 14},  // target height
        {1022, K::DropList, 286, 174, 41, 46},    // unit of the height
        {1023, K::CheckBox, 335, 158, 140, 10},   // keep the aspect ratio
        {1024, K::CheckBox, 185, 192, 243, 10},   // switch sides
        {1025, K::CheckBox, 185, 207, 236, 10},   // smart cropping
        {1113, K::PushButton, 451, 169, 95, 17},  // canvas
        {1123, K::PushButton, 451, 187, 95, 17},  // rename files
        {1105, K::PushButton, 451, 205, 95, 17},  // watermarks
        {1036, K::EditCombo, 239, 253, 286, 30},  // destination folder
        {1038, K::IconButton, 529, 252, 17, 14},  // browse for the destination
        {1008, K::IconButton, 37, 267, 15, 14},   // rotate counter-clockwise
        {1007, K::IconButton, 53, 267, 15, 14},   // rotate clockwise
        {1009, K::IconButton, 69, 267, 15, 14},   // mirror
        {1010, K::IconButton, 85, 267, 15, 14},   // flip
        {1011, K::IconButton, 101, 267, 15, 14},  // free-angle rotation
        {1034, K::RightLabel, 329, 272, 48, 8},   // label of the format list
        {1033, K::DropList, 381, 270, 105, 90},   // output format
        {1037, K::PushButton, 490, 269, 56, 14},  // output options
        {1040, K::PushButton, 490, 291, 56, 14},  // Start / Stop
        {1128, K::IconButton, 533, 7, 19, 14},    // thumbnails view
        {1129, K::IconButton, 533, 22, 19, 14},   // large-icons view
        {1130, K::IconButton, 533, 37, 19, 14},   // small-icons view
        {1131, K::IconButton, 533, 52, 19, 14},   // list view
        {1132, K::IconButton, 533, 67, 19, 14},   // details view
        {1014, K::Preview, 5, 149, 167, 115},     // preview
        {1015, K::Label, 5, 271, 33, 8},          // label of the rotate buttons
        {1012, K::CheckBox, 5, 286, 95, 10},      // grayscale
        {1013, K::CheckBox, 105, 286, 67, 10},    // normalise colours
        {1016, K::Label, 5, 302, 137, 8},         // "changes apply to all images", never shown
        {1041, K::GroupBox, 177, 146, 375, 93},   // resize options
        {1018, K::RightLabel, 186, 160, 47, 8},   // label of the width
        {1019, K::RightLabel, 186, 177, 47, 8},   // label of the height
        {1035, K::RightLabel, 184, 255, 52, 8},   // label of the destination
        {1045, K::GroupBox, 177, 241, 375, 48},   // destination
        {1125, K::FileList, 5, 7, 524, 114},      // file list
        {1071, K::ProgressBar, 308, 296, 111, 8}, // batch progress
        {1116, K::CheckBox, 118, 269, 58, 10},    // automatic rotation
        {1119, K::WrappingCheckBox, 185, 269, 139, 16}, // folder structure
        {1120, K::RightLabel, 401, 128, 124, 8},        // image count
        {1026, K::RightLabel, 138, 296, 161, 8},        // status line
        {1027, K::CheckBox, 185, 222, 334, 10},         // do not enlarge smaller images
        {1028, K::CheckBox, 335, 176, 111, 10},         // height priority
    };
    return controls;
}

const std::vector<AnchorRule>& MainDialogAnchors()
{
    using H = HAnchor;
    using V = VAnchor;
    static const std::vector<AnchorRule> rules = [] {
        std::vector<AnchorRule> r;
        // The controls under the list travel with the bottom edge.
        for (int id : {1003, 1004, 1005, 1006, 1014, 1015, 1007, 1008, 1009, 1010,
                       1011, 1012, 1013, 1016, 1017, 1018, 1019, 1020, 1021, 1022,
                       1023, 1028, 1024, 1025, 1027, 1034, 1035, 1116, 1119})
            r.push_back({id, H::Left, V::Bottom});
        // The wide ones also stretch with the width.
        for (int id : {1033, 1045, 1041, 1120, 1036})
            r.push_back({id, H::Stretch, V::Bottom});
        // The buttons at the right travel with the bottom-right corner.
        for (int id : {1037, 1038, 1040, 1071, 1026, 1105, 1113, 1123})
            r.push_back({id, H::Right, V::Bottom});
        // The view buttons beside the list travel with the right edge.
        for (int id : {1128, 1129, 1130, 1131, 1132})
            r.push_back({id, H::Right, V::Top});
        r.push_back({1125, H::Stretch, V::Stretch});
        return r;
    }();
    return rules;
}
