#pragma once

#include <functional>
#include <gtest/gtest.h>

#include "core/options_record.h"

class CDIBStatic;
class CThumbsListCtrl;

// Processes events until `done` holds; false when it does not within `seconds`.
bool WaitUntil(const std::function<bool()>& done, int seconds = 30);

// Whether the event loop goes on: a 1 ms timer ticks `ticks` times within the
// usual wait.
bool EventsGoOn(int ticks = 5);

// Processes events until the preview's latest load has come.
bool PreviewLoaded(const CDIBStatic& preview, int seconds = 30);

// One request of the current view for an item's image: the view's own delegate
// paints the item, as the view does for a visible item.
void RequestImage(CThumbsListCtrl& list, int row);

class QRect;

// `canvas` is a w x h picture fitted to `client`: one side fills it, the other
// keeps the aspect (within a pixel), and the margins are even.
bool FitsWithAspect(const QRect& canvas, const QRect& client, int w, int h);

// A test that changes the options record: it starts with the built-in texts and
// leaves the record as it found it. A fixture's own SetUp and TearDown call these.
class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    OptionsRecord saved; // the record before the test
};
