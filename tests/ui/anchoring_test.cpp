/*
 * Tests AnchorLayout with nine push buttons, one for each pairing of horizontal and vertical rule,
 * all starting at the same rectangle. The fixture records the rules once in SetUp, including one
 * rule for an id that has no control. Each test resizes the dialog, calls Place, and compares each
 * control's geometry with its expected grown rectangle or with the recorded start.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QPushButton>

#include "ui/framework/anchoring.h"
#include "ui/framework/controls.h"

namespace {

constexpr int kWidth = 400, kHeight = 300;
// One control per pair of rules, all at x 50..130 (80 wide), y 40..70 (30 high) in a 400 x 300
// client area: 270 from the right edge, 230 from the bottom.
const QRect kStart(50, 40, 80, 30);

struct Case {
    int id;
    HAnchor h;
    VAnchor v;
    // Right keeps the 270 gap to the right edge: at width 520, x is 520 − 270 − 80 = 170. Bottom
    // keeps the 230 gap: y is 380 − 230 − 30 = 120. Stretch keeps both gaps, so the width becomes
    // 80 + 120 = 200 and the height 30 + 80 = 110.
    QRect grown; // after growing the client area by 120 across and 80 down
};
const Case kCases[] = {
    {1, HAnchor::Left, VAnchor::Top, QRect(50, 40, 80, 30)},
    {2, HAnchor::Left, VAnchor::Bottom, QRect(50, 120, 80, 30)},
    {3, HAnchor::Left, VAnchor::Stretch, QRect(50, 40, 80, 110)},
    {4, HAnchor::Right, VAnchor::Top, QRect(170, 40, 80, 30)},
    {5, HAnchor::Right, VAnchor::Bottom, QRect(170, 120, 80, 30)},
    {6, HAnchor::Right, VAnchor::Stretch, QRect(170, 40, 80, 110)},
    {7, HAnchor::Stretch, VAnchor::Top, QRect(50, 40, 200, 30)},
    {8, HAnchor::Stretch, VAnchor::Bottom, QRect(50, 120, 200, 30)},
    {9, HAnchor::Stretch, VAnchor::Stretch, QRect(50, 40, 200, 110)},
};

class AnchoringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dialog.resize(kWidth, kHeight);
        std::vector<AnchorRule> rules;
        for (const Case& c : kCases) {
            auto* control = new QPushButton(&dialog);
            // The object name carries the same id as the control's rule.
            control->setObjectName(QString::number(c.id));
            control->setGeometry(kStart);
            rules.push_back({c.id, c.h, c.v});
        }
        // For this id, Recorded must return an empty rectangle and Place must skip it.
        rules.push_back({99, HAnchor::Stretch, VAnchor::Stretch}); // no such control
        layout.Record(&dialog, rules);
    }

    QRect At(int id) const { return FindControl(&dialog, id)->geometry(); }

    QDialog dialog;
    AnchorLayout layout;
};

TEST_F(AnchoringTest, EachRuleFollowsItsEdges)
{
    dialog.resize(kWidth + 120, kHeight + 80);
    layout.Place(&dialog);
    for (const Case& c : kCases) {
        EXPECT_EQ(At(c.id), c.grown) << c.id;
        // Recorded keeps the starting rectangle even after the controls have moved.
        EXPECT_EQ(layout.Recorded(c.id), kStart) << c.id;
    }
    EXPECT_EQ(layout.Recorded(99), QRect());
}

TEST_F(AnchoringTest, ShrinkingBackRestoresEveryControlExactly)
{
    // Passing through a very large size and a zero size must leave no drift, since every placement
    // is worked out again from the recorded start.
    const QSize sizes[] = {{kWidth + 120, kHeight + 80}, {1920, 1080}, {0, 0}, {kWidth, kHeight}};
    for (const QSize& s : sizes) {
        dialog.resize(s);
        layout.Place(&dialog);
    }
    for (const Case& c : kCases)
        EXPECT_EQ(At(c.id), kStart) << c.id;
}

TEST_F(AnchoringTest, PlacementIgnoresWhereControlsStandNow)
{
    // Moving every control to an unrelated rectangle first shows that Place uses only the recorded
    // start and the dialog size.
    for (const Case& c : kCases)
        FindControl(&dialog, c.id)->setGeometry(1, 2, 3, 4);
    dialog.resize(kWidth + 120, kHeight + 80);
    layout.Place(&dialog);
    for (const Case& c : kCases)
        EXPECT_EQ(At(c.id), c.grown) << c.id;
}

} // namespace
