#include "ui/intake/wait_dlg.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMovie>
#include <QPushButton>

#include "core/locale_manager.h"
#include "platform/executable_dir.h"
#include "ui/framework/controls.h"

namespace {

// The window in dialog units.
constexpr int kWidth = 67;
constexpr int kHeight = 81;

QString Text(const char* key)
{
    return LocaleManager::GetInstance()->GetString(QLatin1StringView(key));
}

} // namespace

QString WaitAnimationPath()
{
    return ExecutableDir() + QStringLiteral("wait.gif");
}

CWaitDlg::CWaitDlg(QWidget* owner, const QString& animationPath)
    : QDialog(owner), m_units(DialogFont())
{
    // A tool window with an empty title and a close box, hidden until a scan starts.
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setModal(false);
    setFont(DialogFont());
    setFixedSize(m_units.X(kWidth), m_units.Y(kHeight));
    m_Picture = CreateControl<QLabel>(this, IDC_PICTURE, m_units, 0, 0, 15, 13);
    m_btnCancel = CreateControl<QPushButton>(this, IDCANCEL, m_units, 9, 64, 50, 14);
    connect(m_btnCancel, &QPushButton::clicked, this, &CWaitDlg::OnCancel);
    OnInitDialog(animationPath);
}

void CWaitDlg::OnInitDialog(const QString& animationPath)
{
    // An empty title would show the application's name; a space shows nothing.
    setWindowTitle(QStringLiteral(" "));
    ApplyLanguage();
    if (!QFileInfo::exists(animationPath))
        return;
    auto* movie = new QMovie(animationPath, QByteArray(), this);
    if (!movie->isValid()) {
        delete movie;
        return;
    }
    m_movie = movie;
    m_movie->setCacheMode(QMovie::CacheAll);
    m_Picture->setMovie(m_movie);
    m_movie->jumpToFrame(0);
    // A picture control takes its picture's size; it stands centred above Cancel, as
    // the button does, whatever the dialog font makes of the window's width.
    const QSize size = m_movie->currentImage().size();
    m_Picture->setGeometry((width() - size.width()) / 2, 0, size.width(), size.height());
}

void CWaitDlg::ApplyLanguage()
{
    SetControlText(m_btnCancel, Text("IDCANCEL"));
    // The window and its picture have no text of their own: they say what is going on.
    const QString what = StripMnemonic(Text("IDC_ADD_DIR2"));
    setAccessibleName(what);
    m_Picture->setAccessibleName(what);
}

void CWaitDlg::OnCancel()
{
    emit cancelled();
}

void CWaitDlg::reject()
{
    OnCancel();
}

void CWaitDlg::closeEvent(QCloseEvent* event)
{
    event->ignore();
    OnCancel();
}

// Nobody sees the animation while the window is hidden: it does not run then.
void CWaitDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_movie)
        m_movie->start();
}

void CWaitDlg::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    if (m_movie)
        m_movie->setPaused(true);
}
