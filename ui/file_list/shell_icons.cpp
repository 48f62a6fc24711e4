/*
 * Makes and caches the file list's fallback images, keyed by "foo." plus a file's extension, with
 * one hash per image size. On a miss, Get builds the image for that size. Thumbnails all share one
 * placeholder, made once. The two icon sizes take the icon theme's icon for the extension's MIME
 * type at 32 or 16 pixels, or a drawn folded sheet when the theme has none. Keys lists, sorted,
 * what has been built at a size.
 */
#include "ui/file_list/shell_icons.h"

#include <QFile>
#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kPlaceholderWidth = 120;
constexpr int kPlaceholderHeight = 94;

QPixmap NewPixmap(QSize size, qreal dpr)
{
    // The store holds size × dpr device pixels, so at dpr 2 a 16 x 16 icon has 32 x 32 pixels yet
    // lays out as 16 x 16; the transparent fill clears pixels a new pixmap leaves undefined.
    QPixmap pixmap(size * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// A sheet with a folded corner, for a type the icon theme has nothing for.
QPixmap DrawGenericIcon(int side, qreal dpr)
{
    QPixmap pixmap = NewPixmap(QSize(side, side), dpr);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = side * 0.72, h = side * 0.9;
    // At side 32: w 23.04, h 28.8, x 4.98, y 2.1, fold 8; the 0.5 puts the 1-pixel pen on pixel
    // centres so the outline stays crisp.
    const qreal x = (side - w) / 2 + 0.5, y = (side - h) / 2 + 0.5;
    const qreal fold = side * 0.25;
    QPainterPath sheet;
    sheet.moveTo(x, y);
    sheet.lineTo(x + w - fold, y);
    sheet.lineTo(x + w, y + fold);
    sheet.lineTo(x + w, y + h);
    sheet.lineTo(x, y + h);
    sheet.closeSubpath();
    p.setPen(QPen(QColor(110, 110, 110), 1));
    p.setBrush(Qt::white);
    p.drawPath(sheet);
    QPainterPath corner;
    corner.moveTo(x + w - fold, y);
    corner.lineTo(x + w - fold, y + fold);
    corner.lineTo(x + w, y + fold);
    p.setBrush(QColor(220, 220, 220));
    p.drawPath(corner);
    return pixmap;
}

QPixmap ThemeIcon(const QString& key, int side, qreal dpr)
{
    // MatchExtension looks at the name alone, so a key such as "foo.png" is enough and no file has
    // to exist.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(key, QMimeDatabase::MatchExtension);
    // The type's own icon name first, its generic one when the theme lacks that.
    const QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    if (!icon.isNull()) {
        QPixmap pixmap = icon.pixmap(QSize(side, side), dpr);
        if (!pixmap.isNull())
            return pixmap;
    }
    return DrawGenericIcon(side, dpr);
}

} // namespace

QString ShellIcons::KeyOf(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    // "/a/b.JPG" gives "foo.JPG" and "README" gives "foo.README"; the last dot may sit in a
    // directory name, as in "a.b/c", giving "foo.b/c".
    return QStringLiteral("foo.") + (dot < 0 ? path : path.mid(dot + 1));
}

QPixmap ShellIcons::Get(const QString& key, Size size, qreal devicePixelRatio)
{
    // int(size) indexes the three hashes, the enum's values 0 to 2.
    QHash<QString, QPixmap>& map = m_maps[int(size)];
    const auto it = map.constFind(key);
    if (it != map.cend())
        return *it;
    QPixmap pixmap;
    switch (size) {
    case Size::Thumbnail:
        // Made once, at the first call's ratio, and then shared by every key.
        if (m_placeholder.isNull())
            m_placeholder = Placeholder(devicePixelRatio);
        pixmap = m_placeholder;
        break;
    case Size::Large:
        pixmap = ThemeIcon(key, 32, devicePixelRatio);
        break;
    case Size::Small:
        pixmap = ThemeIcon(key, 16, devicePixelRatio);
        break;
    }
    map.insert(key, pixmap);
    return pixmap;
}

QStringList ShellIcons::Keys(Size size) const
{
    QStringList keys = m_maps[int(size)].keys();
    keys.sort();
    return keys;
}

QPixmap ShellIcons::Placeholder(qreal devicePixelRatio)
{
    const QSize size(kPlaceholderWidth, kPlaceholderHeight);
    const QString resource = QStringLiteral(":/icons/placeholder.svg");
    // A ":/" path is looked up in the Qt resource system.
    if (QFile::exists(resource)) {
        const QPixmap pixmap = QIcon(resource).pixmap(size, devicePixelRatio);
        if (!pixmap.isNull())
            return pixmap;
    }
    QPixmap pixmap = NewPixmap(size, devicePixelRatio);
    pixmap.fill(Qt::white);
    QPainter p(&pixmap);
    p.setPen(QColor(160, 160, 160));
    // The 0.5 offsets and the -1 keep the frame inside the pixmap: at 120 x 94 it runs from 0.5 to
    // 119.5 across.
    p.drawRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1));
    return pixmap;
}
