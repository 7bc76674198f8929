// Where a run keeps its data: the installed layout (XDG data folder), the build tree (the folder of
// the executable), and --folder over both.
#include "app/ProgramPlaces.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

using namespace ostrela;

namespace {

struct Case {
    const char *name;
    const char *executable;     // folder of the executable, under the temporary root
    const char *folderOption;   // --folder, under the root; "" when not given
    const char *programFolder;  // expected, under the root
    const char *deliveredFolder;
    bool installed;
};

TEST(ProgramPlaces, InstalledBuildTreeAndFolderOption)
{
    QTemporaryDir root;
    const QDir r(root.path());
    r.mkpath(QStringLiteral("usr/bin"));
    r.mkpath(QStringLiteral("usr/share/ostrela/Skins/RororereVorid"));
    r.mkpath(QStringLiteral("build/bin/Skins/RororereVorid"));
    r.mkpath(QStringLiteral("bare/bin"));
    r.mkpath(QStringLiteral("bare/share/ostrela")); // no Skins: not an installed copy

    const Case cases[] = {
        {"installed", "usr/bin", "", "home/.local/share/ostrela", "usr/share/ostrela", true},
        {"installed with --folder", "usr/bin", "mail", "mail", "usr/share/ostrela", true},
        {"build tree", "build/bin", "", "build/bin", "build/bin", false},
        {"build tree with --folder", "build/bin", "elsewhere/deep", "elsewhere/deep", "build/bin", false},
        {"neither: beside the executable", "bare/bin", "", "bare/bin", "bare/bin", false},
    };
    const QString dataHome = r.filePath(QStringLiteral("home/.local/share"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString option = *c.folderOption ? r.filePath(QLatin1String(c.folderOption)) : QString();
        const ProgramPlaces places =
            programPlaces(r.filePath(QLatin1String(c.executable)), option, dataHome, QStringLiteral("../share/ostrela"));
        EXPECT_EQ(places.programFolder, QDir::cleanPath(r.filePath(QLatin1String(c.programFolder))));
        EXPECT_EQ(places.deliveredFolder, QDir::cleanPath(r.filePath(QLatin1String(c.deliveredFolder))));
        EXPECT_EQ(places.installed, c.installed);
    }
}

TEST(ProgramPlaces, ARelativeFolderOptionBecomesAbsolute)
{
    QTemporaryDir root;
    const ProgramPlaces places = programPlaces(root.path(), QStringLiteral("relative/folder"), root.path(),
                                               QStringLiteral("../share/ostrela"));
    EXPECT_TRUE(QDir::isAbsolutePath(places.programFolder));
    EXPECT_EQ(places.programFolder, QDir::current().absoluteFilePath(QStringLiteral("relative/folder")));
}

} // namespace
