#pragma once

#include <QString>

namespace ostrela {

// Where one run keeps its data and finds the files that come with the program.
//
//  - An installed copy (the executable in <prefix>/bin, its delivered files in <prefix>/share/ostrela)
//    keeps the user's data in the XDG data folder, <data home>/ostrela (~/.local/share/ostrela).
//  - A copy run from the build tree (or any folder that holds the delivered files beside the
//    executable) keeps its data in the folder of the executable, as it always has.
//  - --folder DIR wins over both.
struct ProgramPlaces {
    QString programFolder;    // config.dat, the mail database, the log, the filed mail
    QString deliveredFolder;  // Skins, help, and the word lists and other files copied on a first run
    bool installed = false;   // the installed layout was found
};

// The data folder of an installed copy under an XDG data home (`$XDG_DATA_HOME`, else ~/.local/share).
QString installedDataFolder(const QString &dataHome);

// The places for an executable in `executableFolder`. `folderOption` is the --folder value (empty
// when not given), `dataHome` the user's XDG data home. `relativeShare` is the path from the
// executable's folder to the installed delivered files ("../share/ostrela" for a standard prefix).
// The installed layout is recognised by the Skins folder under it.
ProgramPlaces programPlaces(const QString &executableFolder, const QString &folderOption, const QString &dataHome,
                            const QString &relativeShare);

// The same for this process: its executable, the compiled-in layout and the user's data home.
ProgramPlaces programPlaces(const QString &folderOption);

} // namespace ostrela
