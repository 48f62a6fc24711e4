/*
 * Places a top-level window by its outer frame in two steps. A FramePlacer, parented to the
 * window, first applies the owner's frame margins as a guess. It then watches the window's Show
 * event and polls every 20 ms, up to 150 times, until the window's own margins are non-empty. If
 * they differ from the guess, it places the window again, then removes its filter and deletes
 * itself.
 */
#include "ui/framework/frame_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace {

// How long after showing the window the frame is waited for.
constexpr int kFramePollMs = 20;
constexpr int kFramePolls = 150;

class FramePlacer : public QObject {
public:
    FramePlacer(QWidget* window, OuterPlacement outer)
        : QObject(window), m_window(window), m_outer(std::move(outer))
    {
        m_timer.setInterval(kFramePollMs);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (Settle() || ++m_polls >= kFramePolls)
                m_timer.stop();
        });
        window->installEventFilter(this);
        const QWidget* owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
        // With no owner the guess is empty margins, so the outer rectangle is used as the client
        // geometry.
        Apply(owner ? FrameMargins(owner) : QMargins());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // If the frame is already known at Show, Settle finishes at once and no polling starts;
        // otherwise every Show restarts the full poll budget.
        if (watched == m_window && event->type() == QEvent::Show && !Settle()) {
            m_polls = 0;
            m_timer.start();
        }
        return false;
    }

private:
    // True once the window's own frame is known (and the window placed by it).
    bool Settle()
    {
        const QMargins frame = FrameMargins(m_window);
        if (frame.isNull())
            return false;
        if (frame != m_used)
            Apply(frame);
        m_window->removeEventFilter(this);
        // deleteLater rather than delete, because Settle runs inside this object's own event
        // filter or timer slot.
        deleteLater();
        return true;
    }

    void Apply(const QMargins& frame)
    {
        m_used = frame;
        const QRect outer = m_outer(frame);
        m_window->setGeometry(outer.marginsRemoved(frame));
    }

    QWidget* m_window;
    OuterPlacement m_outer;
    QMargins m_used;
    QTimer m_timer;
    int m_polls = 0;
};

} // namespace

void PlaceByFrame(QWidget* window, OuterPlacement outer)
{
    new FramePlacer(window, std::move(outer));
}

QMargins FrameMargins(const QWidget* window)
{
    if (!window->isVisible())
        return QMargins();
    const QRect f = window->frameGeometry();
    const QRect g = window->geometry();
    // Example: frame (100,70)-(509,400) around client (104,100)-(505,396) gives margins 4, 30, 4,
    // 4.
    return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(),
                    f.bottom() - g.bottom());
}

QScreen* ScreenFor(const QWidget* window)
{
    if (const QWidget* owner = window->parentWidget())
        return owner->window()->screen();
    return QGuiApplication::primaryScreen();
}

QRect CentredIn(const QRect& area, const QSize& size)
{
    return QRect(area.left() + (area.width() - size.width()) / 2,
                 area.top() + (area.height() - size.height()) / 2, size.width(), size.height());
}
