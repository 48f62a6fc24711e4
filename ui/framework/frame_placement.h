#pragma once

#include <functional>

#include <QMargins>
#include <QRect>

class QScreen;
class QWidget;

// Where a window's outer frame goes, given the frame the window manager draws around it.
using OuterPlacement = std::function<QRect(const QMargins& frame)>;

// Places a top-level window by its outer frame. The frame is the window manager's and known only
// after the window has been shown: the window is placed at once with its owner's frame as the
// guess, and once more as soon as its own frame is known and differs from the guess. Without a
// window manager the frame stays empty and the first placement holds.
void PlaceByFrame(QWidget* window, OuterPlacement outer);

// The frame around a top-level window; empty while it is unknown or there is none.
QMargins FrameMargins(const QWidget* window);

// The screen a window belongs on: its owner's, else the primary one.
QScreen* ScreenFor(const QWidget* window);

// A rectangle of `size` centred in `area`.
QRect CentredIn(const QRect& area, const QSize& size);
