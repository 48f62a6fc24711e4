#pragma once

class QWidget;

// A text field lets drags that carry file URLs go on to the widgets around it:
// files dropped on it are files for the window, not text for the field. Drags
// of plain text still reach the field.
void PassFileDrops(QWidget* field);
