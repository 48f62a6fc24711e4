#pragma once

#include <functional>

#include <QLabel>
#include <QString>

// A text that is a link: a hand cursor over it, drawn underlined in blue, and a click opens
// its address with the desktop's handler.
class CUrlStatic : public QLabel {
    Q_OBJECT
public:
    explicit CUrlStatic(QWidget* parent = nullptr);

    // The address a click opens (empty: nothing); gives the control its link look.
    void SetUrl(const QString& url);
    QString Url() const { return m_strUrl; }

    // What opens the address: the desktop's shell by default; tests replace it.
    std::function<bool(const QString&)> m_open;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_strUrl;
};
