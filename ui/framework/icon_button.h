#pragma once

#include <QIcon>
#include <QPoint>
#include <QPushButton>

// Button with an icon for every state, drawn flat like a toolbar button or as a push button,
// with its icon at a chosen offset from the left/top edges (default 3, 3) and its caption, if
// any, after the icon. With no caption its tooltip is its accessible name.
//
// The icon is drawn at iconSize(): SetButtonIcon sets it to a bitmap icon's smallest picture;
// an SVG icon keeps the size the caller set (setIconSize). QIcon renders an SVG for the device
// pixel ratio, so the icon stays crisp at 1x and 2x.
class IconButton : public QPushButton {
    Q_OBJECT
public:
    explicit IconButton(QWidget* parent = nullptr);
    void SetToolbarLook(bool flat); // true: flat toolbar button; false: push button
    bool IsToolbarLook() const;
    void SetIconOffset(int x, int y);
    QPoint IconOffset() const;
    void SetButtonIcon(const QIcon& icon);    // empty icon: caption only
    void SetTooltipText(const QString& text); // tooltip + accessible name when there is no caption

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    // The frame shows on a toolbar button only while it is hovered, pressed or checked.
    bool ShowsToolbarFrame() const;

    bool m_toolbarLook = false;
    QPoint m_iconOffset{3, 3};
};
