#pragma once

class CLumivexDlg;
class QWidget;

// The dialogs the main window's Options, free-angle, Canvas, Rename and
// Watermarks buttons and the About item open, each run modally over `owner`
// (or the main window); each answers whether it ended with OK. The canvas
// dialog and the watermark sheet are not built yet: until they are, each
// answers Cancel without showing anything.
bool RunOptionsDialog(CLumivexDlg& main);
bool RunAngleDialog(QWidget* owner);
bool RunCanvasDialog(QWidget* owner);
bool RunRenameDialog(QWidget* owner);
bool RunWatermarkSheet(CLumivexDlg& main);
void RunAboutBox(QWidget* owner);
