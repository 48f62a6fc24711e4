#include "ui/framework/anchoring.h"

#include <algorithm>

#include <QWidget>

#include "ui/framework/controls.h"

namespace {

// The two numbers a rule keeps of one axis, from the near edge, the size and the client extent.
void RecordAxis(int rule, int nearEdge, int size, int client, int& a, int& b)
{
    const int farDistance = client - (nearEdge + size);
    switch (rule) {
    case 0: // left / top
        a = nearEdge;
        b = size;
        break;
    case 1: // right / bottom
        a = size;
        b = farDistance;
        break;
    default: // stretch
        a = nearEdge;
        b = farDistance;
        break;
    }
}

// New near edge and size of one axis for the current client extent.
void PlaceAxis(int rule, int a, int b, int client, int& nearEdge, int& size)
{
    switch (rule) {
    case 0:
        nearEdge = a;
        size = b;
        break;
    case 1:
        nearEdge = (client - b) - a;
        size = a;
        break;
    default:
        nearEdge = a;
        size = (client - b) - a;
        break;
    }
}

int AxisRule(HAnchor h)
{
    return h == HAnchor::Left ? 0 : h == HAnchor::Right ? 1 : 2;
}

int AxisRule(VAnchor v)
{
    return v == VAnchor::Top ? 0 : v == VAnchor::Bottom ? 1 : 2;
}

} // namespace

void AnchorLayout::Record(QWidget* dialog, const std::vector<AnchorRule>& rules)
{
    m_rows.clear();
    const QSize client = dialog->size();
    for (const AnchorRule& rule : rules) {
        const QWidget* control = FindControl(dialog, rule.id);
        if (!control)
            continue;
        Row row{rule, control->geometry(), 0, 0, 0, 0};
        const QRect& g = row.recorded;
        RecordAxis(AxisRule(rule.h), g.x(), g.width(), client.width(), row.h1, row.h2);
        RecordAxis(AxisRule(rule.v), g.y(), g.height(), client.height(), row.v1, row.v2);
        m_rows.push_back(row);
    }
}

void AnchorLayout::Place(QWidget* dialog) const
{
    const QSize client = dialog->size();
    // Controls move without painting; the dialog then paints once, background and all.
    const bool updates = dialog->updatesEnabled();
    dialog->setUpdatesEnabled(false);
    for (const Row& row : m_rows) {
        QWidget* control = FindControl(dialog, row.rule.id);
        if (!control)
            continue;
        int x = 0, y = 0, w = 0, h = 0;
        PlaceAxis(AxisRule(row.rule.h), row.h1, row.h2, client.width(), x, w);
        PlaceAxis(AxisRule(row.rule.v), row.v1, row.v2, client.height(), y, h);
        control->setGeometry(x, y, std::max(w, 0), std::max(h, 0));
    }
    dialog->setUpdatesEnabled(updates);
    if (updates)
        dialog->update();
}

QRect AnchorLayout::Recorded(int id) const
{
    for (const Row& row : m_rows)
        if (row.rule.id == id)
            return row.recorded;
    return QRect();
}
