/*
 * Checks and prepares the Qt WebEngine setup before any page exists. prepareWebEngine sets a
 * process-wide attribute and an environment variable, so it has to run before the application
 * object is made. webEngineMissing searches the file system for the helper program and then the
 * resources pak, in the engine's own lookup order, using candidates and firstExisting. It returns
 * a readable reason for the first thing it finds missing.
 */
#include "browser/WebEngineSetup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>

#include <unistd.h>

namespace ostrela {

namespace {

// The first of the candidates that exists (and is a program, when `program` is set); "" when none.
QString firstExisting(const QStringList &candidates, bool program)
{
    // Candidates are tried in list order, so the installed path wins over the copy beside the
    // program.
    for (const QString &path : candidates) {
        const QFileInfo info(path);
        if (info.isFile() && (!program || info.isExecutable()))
            return path;
    }
    return QString();
}

// The places the engine itself looks, in its order: the path its environment variable names, when
// set, is the only one it tries.
QStringList candidates(const char *variable, const QString &installed, const QString &name)
{
    // A set variable replaces the defaults entirely, so a wrong path is reported as missing even
    // when an installed copy exists.
    const QString given = qEnvironmentVariable(variable);
    if (!given.isEmpty())
        return {given};
    QStringList paths{QDir(installed).filePath(name)};
    // applicationDirPath needs an application object; without one, only the installed path is
    // checked.
    if (QCoreApplication::instance())
        paths.append(QDir(QCoreApplication::applicationDirPath()).filePath(name));
    return paths;
}

} // namespace

void prepareWebEngine()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Only a process with effective uid 0 is affected, and a non-empty value already in the
    // environment is left as it is.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

QString webEngineMissing()
{
    const QStringList process = candidates("QTWEBENGINEPROCESS_PATH",
                                           QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath),
                                           QStringLiteral("QtWebEngineProcess"));
    // The message names the first candidate (the environment path when given, else the installed
    // one), even though the application folder may also have been searched.
    if (firstExisting(process, true).isEmpty())
        return QStringLiteral("its helper program %1 is missing").arg(process.first());

    const QString given = qEnvironmentVariable("QTWEBENGINE_RESOURCES_PATH");
    const QString resources = given.isEmpty()
                                  ? QDir(QLibraryInfo::path(QLibraryInfo::DataPath)).filePath(QStringLiteral("resources"))
                                  : given;
    const QString pak = QDir(resources).filePath(QStringLiteral("qtwebengine_resources.pak"));
    QStringList paks{pak};
    // Unlike candidates(), the fallback looks for the pak directly in the application folder, and
    // only when no variable names the resources folder.
    if (given.isEmpty() && QCoreApplication::instance())
        paks.append(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("qtwebengine_resources.pak")));
    if (firstExisting(paks, false).isEmpty())
        return QStringLiteral("its resources %1 are missing").arg(pak);
    return QString();
}

} // namespace ostrela
