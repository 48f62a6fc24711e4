/*
 * Asks what to do with a file that already exists. The constructor fixes the size, centres the
 * window on its screen and creates three labels and six buttons. Each button either records a
 * decision code and accepts or, for Skip, rejects; reject records 4, so Skip, Esc and the close
 * box give the same answer. DoModal sets the localized captions and the path from m_strFileName
 * just before exec, so m_strFileName must be set first.
 */
#include "ui/dialogs/existing_file_prompt.h"

#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTextLayout>
#include <QThread>

#include "core/locale_manager.h"
#include "ui/framework/controls.h"
#include "ui/framework/dialog_units.h"
#include "ui/framework/frame_placement.h"

namespace {

// The path's label: wraps at word boundaries where it can and anywhere else where it must, so
// a long path without blanks still fills its three lines instead of running off the edge.
// What does not fit in the lines the label has is cut, as the label's clipping would.
class PathLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setClipRect(contentsRect());
        p.setPen(palette().color(QPalette::WindowText));
        QTextOption option(Qt::AlignLeft);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        QTextLayout layout(text(), font(), this);
        layout.setTextOption(option);
        const QRect area = contentsRect();
        // Lines are laid out from the top; a 39-pixel area with 13-pixel lines, for example, fits
        // lines at 0, 13 and 26, and the fourth, which would end at 52, stops the loop.
        qreal y = area.top();
        int shown = 0;
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(area.width());
            // Only whole lines: a sliver of a fourth line would read as noise.
            if (y + line.height() > area.bottom() + 1)
                break;
            line.setPosition(QPointF(area.left(), y));
            y += line.height();
            ++shown;
        }
        layout.endLayout();
        // Only the positioned lines are drawn; the line that stopped the loop was never placed.
        for (int i = 0; i < shown; ++i)
            layout.lineAt(i).draw(&p, QPointF());
    }
};

} // namespace

CFileExistDlg::CFileExistDlg(QWidget* owner) : QDialog(owner)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFont(DialogFont());
    const DialogUnits du(DialogFont());
    setFixedSize(du.X(244), du.Y(97));
    // Centred on the screen, not over its owner.
    PlaceByFrame(this, [this](const QMargins& frame) {
        const QScreen* screen = ScreenFor(this);
        // The size is grown by the window frame, so the whole window, not just its client area, is
        // centred. With no screen, the window keeps its current position.
        const QSize outer = size().grownBy(frame);
        return screen ? CentredIn(screen->availableGeometry(), outer) : QRect(pos(), outer);
    });

    CreateControl<QLabel>(this, IDC_STATIC_EXISTS, du, 7, 7, 230, 8);
    auto* path = CreateControl<PathLabel>(this, IDC_FILE, du, 7, 17, 230, 26);
    path->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    path->setWordWrap(true);
    CreateControl<QLabel>(this, IDC_STATIC_WOULDOVER, du, 7, 46, 230, 8);

    struct Button {
        int id, x, y, decision;
    };
    // Template order is tab order.
    const Button buttons[] = {
        {IDOK_, 7, 59, 0},       {IDC_REMAME, 86, 59, 2},    {IDCANCEL_, 164, 59, 4},
        {IDC_OVERALL, 7, 76, 1}, {IDC_REMAMEALL, 86, 76, 3}, {IDC_SKIPALL, 164, 76, 5},
    };
    // Cancel goes to reject, which sets 4 itself; every other button passes its own code through
    // Decide.
    for (const Button& b : buttons) {
        auto* button = CreateControl<QPushButton>(this, b.id, du, b.x, b.y, 73, 14);
        if (b.id == IDOK_)
            button->setDefault(true);
        if (b.id == IDCANCEL_)
            connect(button, &QPushButton::clicked, this, &CFileExistDlg::reject);
        else
            connect(button, &QPushButton::clicked, this, [this, d = b.decision] { Decide(d); });
    }
}

void CFileExistDlg::OnInitDialog()
{
    const LocaleManager* texts = LocaleManager::GetInstance();
    const struct {
        int id;
        const char* key;
    } captions[] = {
        {IDC_STATIC_EXISTS, "IDC_STATIC_EXISTS"},
        {IDC_STATIC_WOULDOVER, "IDC_STATIC_WOULDOVER"},
        {IDOK_, "OVER"},
        {IDC_OVERALL, "IDC_OVERALL"},
        {IDC_REMAME, "IDC_REMAME"},
        {IDC_REMAMEALL, "IDC_REMAMEALL"},
        {IDCANCEL_, "SKIP"},
        {IDC_SKIPALL, "IDC_SKIPALL"},
    };
    for (const auto& c : captions)
        SetControlText(FindControl(this, c.id), texts->GetString(QLatin1String(c.key)));
    SetControlText(FindControl(this, IDC_FILE), m_strFileName);
    setWindowTitle(texts->GetString(u"FILE_EXISTS"));
    // The initial focus and Enter both land on Overwrite.
    FindControl(this, IDOK_)->setFocus(Qt::OtherFocusReason);
}

int CFileExistDlg::DoModal()
{
    // Checked in debug builds only.
    Q_ASSERT(QThread::currentThread() == thread());
    OnInitDialog();
    return exec();
}

void CFileExistDlg::Decide(int decision)
{
    m_nDecision = decision;
    accept();
}

void CFileExistDlg::reject()
{
    m_nDecision = 4;
    QDialog::reject();
}
