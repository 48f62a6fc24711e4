#pragma once

#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QTimer>

#include "ui/framework/controls.h"

// Once a modal dialog of type T is up, runs `action` on it; the action must close it. A dialog
// the action leaves open is closed as a failure, so that the test never hangs.
template <class T> void WhenModal(std::function<void(T&)> action)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, tries, action = std::move(action)] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!dialog && ++*tries < 500)
            return;
        timer->stop();
        timer->deleteLater();
        if (!dialog) {
            ADD_FAILURE() << "no modal dialog came up";
            return;
        }
        action(*dialog);
        if (dialog->isVisible()) {
            ADD_FAILURE() << "dialog still open";
            dialog->done(99);
        }
    });
    timer->start();
}

inline void Click(const QWidget* dialog, int id)
{
    FindControl<QAbstractButton>(dialog, id)->click();
}

inline void PressKey(QWidget* target, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

// Types `text` into the widget with the focus, key by key.
inline void Type(QWidget* target, const QString& text)
{
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
    }
}
