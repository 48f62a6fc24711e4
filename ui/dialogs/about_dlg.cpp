/*
 * Builds a fixed-size About dialog laid out in dialog units taken from the dialog font: an SVG
 * banner across the top, the program icon, a version line, a link and an OK button. The
 * constructor only creates and places the widgets. OnInitDialog fills in the texts, caption,
 * accessible names and the link's target from locale strings and the support address, so DoModal
 * calls it before the modal run. Controls are found again through their numeric ids.
 */
#include "ui/dialogs/about_dlg.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSvgRenderer>

#include "core/locale_manager.h"
#include "ui/app_icons.h"
#include "ui/dialogs/url_static.h"
#include "ui/framework/controls.h"
#include "ui/framework/dialog_units.h"
#include "ui/support_address.h"

namespace {

// Looks a localized string up by its key through the shared LocaleManager.
QString Text(const char* key)
{
    return LocaleManager::GetInstance()->GetString(QLatin1StringView(key));
}

// The banner across the top, drawn from its SVG at the widget's size and pixel ratio.
class Banner : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The whole widget rectangle is the target on every paint, so the banner stretches with
        // whatever geometry the widget is given.
        QSvgRenderer(QStringLiteral(":/icons/about_banner.svg")).render(&painter, QRectF(rect()));
    }
};

} // namespace

CAboutDlg::CAboutDlg(QWidget* owner) : QDialog(owner)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFont(DialogFont());
    const DialogUnits du(DialogFont());
    // 200 x 150 dialog units, turned into pixels from the dialog font so the layout grows and
    // shrinks with the font.
    setFixedSize(du.X(200), du.Y(150));

    m_banner = new Banner(this);
    m_banner->setGeometry(du.Rect(0, 0, 200, 65));
    auto* icon = new QLabel(this);
    m_icon = icon;
    icon->setGeometry(du.Rect(7, 77, 20, 20));
    icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The icon is drawn square at the smaller side of its label and at the device pixel ratio, so
    // it stays sharp on high-density screens.
    const int side = std::min(icon->width(), icon->height());
    icon->setPixmap(AppIcon("app").pixmap(QSize(side, side), devicePixelRatioF()));
    CreateControl<QLabel>(this, IDC_VERSION, du, 36, 74, 119, 8);
    m_link = CreateControl<CUrlStatic>(this, IDC_LINK, du, 36, 86, 119, 8);
    auto* ok = CreateControl<QPushButton>(this, IDOK_, du, 138, 125, 50, 14);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CAboutDlg::accept);
}

int CAboutDlg::DoModal()
{
    // The texts are set before exec so the dialog appears already filled in.
    OnInitDialog();
    return exec();
}

QString CAboutDlg::GetVersionText(const QString& name, const QString& version)
{
    return name + QLatin1Char(' ') + version;
}

void CAboutDlg::OnInitDialog()
{
    setWindowIcon(AppIcon("app"));
    // The same "<name> <version>" string, joined by one space, becomes both the label's text and
    // the window caption.
    const QString version = GetVersionText(Text("APP_NAME"), Text("APP_VER"));
    SetControlText(FindControl(this, IDC_VERSION), version);
    setWindowTitle(version);
    // The pictures stand for the program.
    m_banner->setAccessibleName(Text("APP_NAME"));
    m_icon->setAccessibleName(Text("APP_NAME"));
    SetControlText(FindControl(this, IDOK_), QStringLiteral("OK"));
    const QString address = QString::fromUtf16(kSupportAddress);
    SetControlText(m_link, address);
    // The mailto: scheme makes the link open a new mail to the support address.
    m_link->SetUrl(QStringLiteral("mailto:") + address);
}
