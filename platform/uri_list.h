#pragma once

#include <QByteArrayView>
#include <QStringList>

// The local files of a "text/uri-list" (lines of URIs, "#" lines are comments),
// in their order. Each file URI's path is percent-decoded to the name's bytes
// and then to a lossless name (QUrl::toLocalFile would turn bytes that are not
// UTF-8 into U+FFFD). URIs of other schemes or other hosts are left out, and so
// is one whose escapes make a "/" or a zero byte ("a%2Fb" would name another file).
QStringList LocalFilesFromUriList(QByteArrayView list);
