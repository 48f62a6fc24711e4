/*
 * Two auto-repeating arrow buttons and the buddy's Up/Down keys, caught by an event filter, all go
 * through StepBy. StepBy reads the buddy's number or m_pos, wraps past either end of the range and
 * writes the result back.
 */
#include "ui/framework/up_down.h"

#include <algorithm>

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

#include "ui/framework/data_exchange.h"

UpDown::UpDown(QWidget* parent)
    : QWidget(parent), m_up(new QToolButton(this)), m_down(new QToolButton(this))
{
    for (auto [button, arrow] : {std::pair{m_up, Qt::UpArrow}, std::pair{m_down, Qt::DownArrow}}) {
        button->setArrowType(arrow);
        button->setAutoRepeat(true);
        // The keys reach it through the buddy, as with the class library's control.
        button->setFocusPolicy(Qt::NoFocus);
    }
    connect(m_up, &QToolButton::clicked, this, [this] { StepBy(1); });
    connect(m_down, &QToolButton::clicked, this, [this] { StepBy(-1); });
}

void UpDown::SetBuddy(QLineEdit* buddy)
{
    if (m_buddy)
        m_buddy->removeEventFilter(this);
    m_buddy = buddy;
    // Only one buddy is filtered at a time; the previous one is released first.
    if (m_buddy)
        m_buddy->installEventFilter(this);
}

void UpDown::SetRange(int min, int max)
{
    // Reversed bounds are swapped, and the stored position is pulled into the new range.
    m_min = std::min(min, max);
    m_max = std::max(min, max);
    m_pos = std::clamp(m_pos, m_min, m_max);
}

int UpDown::Position() const
{
    if (m_buddy)
        if (const auto v = ParseSigned(m_buddy->text()))
            return *v;
    return m_pos;
}

void UpDown::StepBy(int steps)
{
    if (!isEnabled())
        return;
    // Wider type so a position near INT_MAX plus a step cannot overflow. A buddy number outside
    // the range also wraps; with range 0..100, 100 up gives 0.
    int64_t next = int64_t(Position()) + steps;
    if (next > m_max)
        next = m_min;
    else if (next < m_min)
        next = m_max;
    m_pos = int(next);
    if (m_buddy)
        m_buddy->setText(QString::number(m_pos));
}

bool UpDown::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_buddy && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            StepBy(key == Qt::Key_Up ? 1 : -1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void UpDown::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int half = height() / 2;
    m_up->setGeometry(0, 0, width(), half);
    // The lower button takes the odd pixel: height 21 gives 10 and 11.
    m_down->setGeometry(0, half, width(), height() - half);
}
