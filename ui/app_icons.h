#pragma once

#include <QIcon>
#include <QPixmap>

// The icon ":/icons/<name>.svg" drawn for this program, e.g. AppIcon("start").
QIcon AppIcon(const char* name);

// Every icon AppIcon draws: the window icon, the twenty button icons, the menu's own images and the
// watermark page's alignment buttons.
inline constexpr const char* kAppIconNames[] = {
    "app",
    "rotate_cw",
    "rotate_angle",
    "mirror",
    "rotate_ccw",
    "flip",
    "watermarks",
    "view_thumbnails",
    "view_list",
    "view_details",
    "view_small_icons",
    "view_large_icons",
    "rename",
    "options",
    "start",
    "browse",
    "add_files",
    "add_folder",
    "remove_selected",
    "remove_all",
    "canvas",
    "exit",
    "about",
    "help",
    "feedback",
    "align_left",
    "align_center",
    "align_right",
};

// The 120 x 94 sample photograph the thumbnails view shows until a file's own
// thumbnail is made.
QPixmap PlaceholderImage();
