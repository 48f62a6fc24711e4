#include "ui/framework/file_drop_pass.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QWidget>

namespace {

// An ignored drag enter goes to the parents until one takes it, and the drag's
// moves and drop then go to that one.
class FileDropPass : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::DragEnter) {
            auto* enter = static_cast<QDragEnterEvent*>(event);
            if (enter->mimeData() && enter->mimeData()->hasUrls()) {
                enter->ignore();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void PassFileDrops(QWidget* field)
{
    if (field)
        field->installEventFilter(new FileDropPass(field));
}
