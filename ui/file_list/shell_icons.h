#pragma once

#include <QHash>
#include <QPixmap>
#include <QString>
#include <QStringList>

// The fallback images of the file list, one per "foo.<ext>" key and image size:
// the placeholder in the thumbnails view, the icon theme's icon of the type
// (by the MIME type of the extension) at 32 x 32 and at 16 x 16 elsewhere.
class ShellIcons {
public:
    enum class Size { Thumbnail, Large, Small };

    // "foo." and the characters after the path's last "." (the whole path when it
    // has none), letter case kept.
    static QString KeyOf(const QString& path);

    // The image for the key at that size, made on first use and kept.
    QPixmap Get(const QString& key, Size size, qreal devicePixelRatio);
    QStringList Keys(Size size) const;

    // The 120 x 94 placeholder: the project's drawing when the resources hold
    // it, else a plain frame.
    static QPixmap Placeholder(qreal devicePixelRatio);

private:
    QHash<QString, QPixmap> m_maps[3];
    QPixmap m_placeholder; // one image shared by every key
};
