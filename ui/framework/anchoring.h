#pragma once

#include <vector>

#include <QRect>

class QWidget;

// Anchoring table of a resizable dialog: each control keeps its distances to the client
// area's edges as its rules say. Placement is computed from the numbers recorded once and the
// current client size alone, never from where the controls stand now.
enum class HAnchor { Left, Right, Stretch };
enum class VAnchor { Top, Bottom, Stretch };
struct AnchorRule {
    int id;
    HAnchor h;
    VAnchor v;
};

class AnchorLayout {
public:
    // Records each control's numbers (by its rule) from its current geometry and the dialog's
    // current size. A rule whose control does not exist is left out.
    void Record(QWidget* dialog, const std::vector<AnchorRule>& rules);
    // Places every recorded control for the dialog's current size (one repaint).
    void Place(QWidget* dialog) const;
    QRect Recorded(int id) const; // for tests: the geometry as recorded

private:
    struct Row {
        AnchorRule rule;
        QRect recorded;
        // The two numbers of each rule: left/width, width/right distance or left/right
        // distance across; top/height, height/bottom distance or top/bottom distance down.
        int h1, h2, v1, v2;
    };
    std::vector<Row> m_rows;
};
