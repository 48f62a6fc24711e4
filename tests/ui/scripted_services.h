#pragma once

#include <deque>
#include <vector>

#include "ui/framework/dialog_services.h"

// Dialog services a test scripts: every message box is recorded and answered with the next
// queued answer (OK when none is left); choosers answer what the test set. Installed for the
// object's life.
class ScriptedServices : public DialogServices {
public:
    struct Message {
        QString text;
        QString caption;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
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
    // The single-file chooser answers the first name of the next entry of `files`.
    QString GetOpenFileName(QWidget*, const QString& filter) override
    {
        singleFileFilters.push_back(filter);
        if (files.empty())
            return {};
        QString next = files.front().value(0);
        files.pop_front();
        return next;
    }
    QString GetExistingDirectory(QWidget*, const QString&, bool* recurse, const QString&) override
    {
        if (recurse && !folder.isEmpty())
            *recurse = recurseAnswer;
        return folder;
    }
    int ShowMessage(QWidget*, const QString& text, const QString& caption, QMessageBox::Icon icon,
                    QMessageBox::StandardButtons buttons) override
    {
        messages.push_back({text, caption, icon, buttons});
        if (answers.empty())
            return QMessageBox::Ok;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::optional<QColor> GetColor(QWidget*, const QColor&) override { return color; }
    std::optional<QFont> GetFont(QWidget*, const QFont&) override { return font; }

    std::vector<Message> messages;
    std::deque<int> answers;
    std::vector<QString> filters;           // asked of the multi-file chooser
    std::vector<QString> singleFileFilters; // asked of the single-file chooser
    std::deque<QStringList> files;
    QString folder;
    bool recurseAnswer = false;
    std::optional<QColor> color;
    std::optional<QFont> font;
};
