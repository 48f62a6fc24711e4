#pragma once

#include <QDialog>
#include <QString>

class CUrlStatic;

// The About box: the program's banner and icon, one line with its name and version (also the
// window's caption), and the support address as a link.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    enum {
        IDC_VERSION = 1008,
        IDC_LINK = 1009,
        IDOK_ = 1,
    };

    explicit CAboutDlg(QWidget* owner = nullptr);

    int DoModal(); // OnInitDialog, then the modal run
    void OnInitDialog();

    // "<name> <version>".
    static QString GetVersionText(const QString& name, const QString& version);

    CUrlStatic& Link() const { return *m_link; }

private:
    QWidget* m_banner = nullptr;
    QWidget* m_icon = nullptr;
    CUrlStatic* m_link = nullptr;
};
