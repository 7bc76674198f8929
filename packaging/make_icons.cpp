// Writes the program's icon into a hicolor theme folder: <out>/<n>x<n>/apps/ostrela.png for each size.
// Usage: ostrela-make-icons <out>
#include "ui/ProgramIcon.h"

#include <QDir>
#include <QImage>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <hicolor folder>\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    for (int side : ostrela::programIconSizes()) {
        const QString folder = out.filePath(QStringLiteral("%1x%1/apps").arg(side));
        if (!QDir().mkpath(folder) || !ostrela::programIconImage(side).save(QDir(folder).filePath(QStringLiteral("ostrela.png")))) {
            std::fprintf(stderr, "cannot write the %dx%d icon into %s\n", side, side, qPrintable(folder));
            return 1;
        }
    }
    return 0;
}
