#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QStringList>
#include <QTimer>

#include "ui/intake/folder_scan.h"

// The main window's running folder scans and what they have found that the
// list has not taken yet. The scan threads append; the GUI thread takes.
struct ScanFeed {
    struct Delivery {
        FolderScan* scan;
        QStringList paths;
        bool end; // the scan has ended: nothing of it follows
    };

    std::vector<std::unique_ptr<FolderScan>> scans; // GUI thread
    std::mutex lock;
    std::deque<Delivery> pending;    // under `lock`
    bool drainPosted = false;        // under `lock`: the GUI thread will take `pending`
    std::optional<Delivery> current; // GUI thread: the delivery being added
    qsizetype next = 0;              // its next path
    bool adding = false;             // GUI thread: the list is taking files
    // GUI thread, runs while scans do: hands over what a scan has found even
    // when its walk finds nothing more for a while.
    QTimer flush;
};
