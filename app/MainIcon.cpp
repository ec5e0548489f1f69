#include "MainIcon.h"

#include <QDir>

QIcon MainIcon()
{
    Q_INIT_RESOURCE(QXPort);  // the images live in a static library
    QIcon icon;
    const QDir images(QStringLiteral(":/images"));
    for (const QString& name : images.entryList({QStringLiteral("MainIcon*.png")}))
        icon.addFile(images.filePath(name));
    return icon;
}
