// Renders every icon of the program into one contact sheet, on a light and on
// a dark background, at the sizes the window uses and at twice their size.
// Usage: render_icons <out.png> [zoom]

#include <cstdio>
#include <iterator>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "ui/app_icons.h"

namespace {

// Each icon is drawn at these sizes, first at scale 1 and then at scale 2, which gives six
// columns. main's panel width of kLabelWidth + 6 * kCell + 10 assumes there are three sizes.
constexpr int kSizes[] = {16, 24, 32};
constexpr int kLabelWidth = 120;
constexpr int kCell = 72;
// Height of one icon row. main reserves this much for each name in kAppIconNames, plus 24 for the
// header and 280 below for the large icons.
constexpr int kRow = 70;

// Draws a header of size labels, then one row per name with its label. Each pixmap is centred in
// its kCell by kRow cell using the size it actually came back at, so a smaller pixmap stays
// centred.
void DrawPanel(QPainter& p, QRect area, QColor background, QColor text)
{
    p.fillRect(area, background);
    p.setPen(text);
    int x = area.left() + kLabelWidth;
    for (int scale : {1, 2})
        for (int s : kSizes) {
            p.drawText(QRect(x, area.top() + 4, kCell, 16), Qt::AlignCenter,
                       QStringLiteral("%1@%2x").arg(s).arg(scale));
            x += kCell;
        }
    int y = area.top() + 24;
    for (const char* name : kAppIconNames) {
        p.setPen(text);
        p.drawText(QRect(area.left() + 6, y, kLabelWidth, kRow), Qt::AlignVCenter,
                   QLatin1String(name));
        const QIcon icon = AppIcon(name);
        x = area.left() + kLabelWidth;
        for (int scale : {1, 2})
            for (int s : kSizes) {
                const QPixmap pm = icon.pixmap(QSize(s * scale, s * scale));
                p.drawPixmap(x + (kCell - pm.width()) / 2, y + (kRow - pm.height()) / 2, pm);
                x += kCell;
            }
        y += kRow;
    }
    // The window icon large, and the placeholder thumbnail.
    const QPixmap big = AppIcon("app").pixmap(QSize(256, 256));
    p.drawPixmap(area.left() + 20, y + 10, big);
    p.drawPixmap(area.left() + 300, y + 10, AppIcon("app").pixmap(QSize(48, 48)));
    p.drawPixmap(area.left() + 300, y + 80, PlaceholderImage());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: render_icons <out.png> [zoom]\n");
        return 2;
    }
    QApplication app(argc, argv);
    const int zoom = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 1;
    const int panelWidth = kLabelWidth + 6 * kCell + 10;
    // The 280 extra pixels hold the 256-pixel window icon, drawn 10 below the last row.
    const int height = 24 + kRow * int(std::size(kAppIconNames)) + 280;
    QImage sheet(2 * panelWidth, height, QImage::Format_ARGB32);
    {
        // The painter lives in its own block so that painting ends before the sheet is scaled or
        // saved.
        QPainter p(&sheet);
        DrawPanel(p, QRect(0, 0, panelWidth, height), QColor(0xff, 0xff, 0xff),
                  QColor(0x20, 0x20, 0x20));
        DrawPanel(p, QRect(panelWidth, 0, panelWidth, height), QColor(0x33, 0x33, 0x33),
                  QColor(0xe0, 0xe0, 0xe0));
    }
    // A zoom below 2, or one that toInt cannot read (it gives 0), leaves the sheet at its size.
    // Fast transformation enlarges each pixel into a sharp block for inspection.
    if (zoom > 1)
        sheet = sheet.scaled(sheet.size() * zoom, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (!sheet.save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
