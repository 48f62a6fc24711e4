#pragma once

class CLumivexDlg;
class QWidget;

// The dialogs the main window's Options, free-angle, Canvas, Rename and
// Watermarks buttons and the About item open, each run modally over `owner`
// (or the main window); each answers whether it ended with OK.
bool RunOptionsDialog(CLumivexDlg& main);
bool RunAngleDialog(QWidget* owner);
bool RunCanvasDialog(QWidget* owner);
bool RunRenameDialog(QWidget* owner);
// Commits the two watermark blocks to theOptions on OK; Cancel changes nothing.
bool RunWatermarkSheet(CLumivexDlg& main);
void RunAboutBox(QWidget* owner);
