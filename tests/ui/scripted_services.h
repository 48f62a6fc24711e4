#pragma once

#include <deque>
#include <vector>

#include <QWidget>

#include "ui/framework/dialog_services.h"

// Dialog services a test scripts: every message box is recorded and answered OK, choosers
// answer what the test queued. Installed for the object's life.
class ScriptedServices : public DialogServices {
public:
    struct Message {
        QString text;
        QString caption;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        QWidget* focusWhenShown;
    };

    ScriptedServices() { InstallServices(this); }
    ~ScriptedServices() override { InstallServices(nullptr); }

    QStringList GetOpenFileNames(QWidget*, const QString& filter) override
    {
        filters.push_back(filter);
        if (files.empty())
            return {};
        QStringList next = files.front();
        files.pop_front();
        return next;
    }
    QString GetExistingDirectory(QWidget*, const QString&, bool* recurse, const QString&) override
    {
        if (recurse)
            *recurse = recurseAnswer;
        return folder;
    }
    int ShowMessage(QWidget* parent, const QString& text, const QString& caption,
                    QMessageBox::Icon icon, QMessageBox::StandardButtons buttons) override
    {
        messages.push_back(
            {text, caption, icon, buttons, parent ? parent->focusWidget() : nullptr});
        return QMessageBox::Ok;
    }
    std::optional<QColor> GetColor(QWidget*, const QColor&) override { return color; }
    std::optional<QFont> GetFont(QWidget*, const QFont&) override { return font; }

    std::vector<Message> messages;
    std::vector<QString> filters;
    std::deque<QStringList> files;
    QString folder;
    bool recurseAnswer = false;
    std::optional<QColor> color;
    std::optional<QFont> font;
};
