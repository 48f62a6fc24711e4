#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

// The class library's up-down control: two arrows that step the number in
// their buddy edit within a range, wrapping around at its ends, and answer the
// Up and Down keys typed in the buddy. The position is written into the buddy
// as a decimal number; a buddy whose text is no number steps from the last
// position.
class UpDown : public QWidget {
    Q_OBJECT
public:
    explicit UpDown(QWidget* parent = nullptr);
    void SetBuddy(QLineEdit* buddy);
    QLineEdit* Buddy() const { return m_buddy; }
    void SetRange(int min, int max);
    int Minimum() const { return m_min; }
    int Maximum() const { return m_max; }
    int Position() const;   // the buddy's number, or the last position
    void StepBy(int steps); // +1 up, -1 down

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLineEdit* m_buddy = nullptr;
    QToolButton* m_up;
    QToolButton* m_down;
    int m_min = 0;
    int m_max = 100;
    int m_pos = 0;
};
