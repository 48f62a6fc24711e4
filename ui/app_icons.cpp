#include "ui/app_icons.h"

#include <QPainter>
#include <QSvgRenderer>

QIcon AppIcon(const char* name)
{
    return QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(name)));
}

QPixmap PlaceholderImage()
{
    // Rendered directly rather than through QIcon, whose pixmaps may come out
    // smaller than asked for.
    QPixmap pixmap(120, 94);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/icons/placeholder.svg"));
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(0, 0, 120, 94));
    return pixmap;
}
