#pragma once

#include <QIcon>
#include <QPixmap>

// The icon ":/icons/<name>.svg" drawn for this program, e.g. AppIcon("start").
QIcon AppIcon(const char* name);

// The 120 x 94 sample photograph the thumbnails view shows until a file's own
// thumbnail is made.
QPixmap PlaceholderImage();
