#pragma once

#include <cstdint>

#include <QByteArray>

// Files whose work grows with a count they repeat, made in the test.

// A GIF of `frames` frames of 1 x 1 on a 1 x 1 screen, 15 bytes each.
QByteArray ManyFrameGif(uint32_t frames);

// A progressive grey JPEG of `side` square read in `scans` scans: the
// encoder's own (six), then its last refinement scan repeated.
QByteArray ManyScanJpeg(uint32_t side, int scans);

// The scans (SOS segments) of a JPEG, counted by walking its markers.
int CountJpegScans(const QByteArray& jpeg);
