#pragma once

#include <QDialog>
#include <QString>

#include "ui/framework/dialog_units.h"

class QLabel;
class QMovie;
class QPushButton;

// "wait.gif" beside the executable, whatever the executable is called.
QString WaitAnimationPath();

// The small modeless window with an animation and Cancel that the main window
// shows while folder scans run. Cancel (also Esc and the close box) asks the
// owner to stop the scans; the window never closes or destroys itself: the owner
// hides it.
class CWaitDlg : public QDialog {
    Q_OBJECT
public:
    enum ControlId : int {
        IDCANCEL = 2,
        IDC_PICTURE = 1117,
    };

    explicit CWaitDlg(QWidget* owner, const QString& animationPath = WaitAnimationPath());

    void ApplyLanguage();
    // The animation, null when its file was missing or no animation.
    QMovie* Movie() const { return m_movie; }
    QLabel* Picture() const { return m_Picture; }
    QPushButton* CancelButton() const { return m_btnCancel; }

signals:
    void cancelled();

public slots:
    void reject() override; // Esc

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void OnInitDialog(const QString& animationPath);
    void OnCancel();

    DialogUnits m_units;
    QLabel* m_Picture = nullptr;
    QPushButton* m_btnCancel = nullptr;
    QMovie* m_movie = nullptr;
};
