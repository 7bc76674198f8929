#pragma once

#include <QString>

#include <cstdint>

namespace lumora {

// A colour packed as red + 256 x green + 65536 x blue; 0 is black.
using SkinColor = std::uint32_t;

// The preferences of the skin loaded last, one record for the whole process: every skin load by any
// window overwrites it and every skinned window reads it. Before the first load its numbers are 0 and
// its texts empty.
struct SkinPreferences
{
    SkinColor BackColor = 0;
    SkinColor MenuColor = 0;
    SkinColor MenuFontColor = 0;
    SkinColor TitleColor = 0;
    SkinColor FontColor = 0;
    std::int32_t ExitButtonX = 0;
    std::int32_t ExitButtonY = 0;
    std::int32_t MinButtonX = 0;
    std::int32_t MinButtonY = 0;
    QString FontName;
    std::int16_t FontSize = 0;
    bool FontBold = false;
    bool HasCursors = false;

    QString SkinName;
    QString SkinPath; // the skin's folder, ending in '/'
    QString IniPath;  // SkinPath + "skin.ini"
};

SkinPreferences &SkinPrefs();

// The folder that holds the skin folders. By default "Skins" beside the running program.
QString SkinsFolder();
void setSkinsFolder(const QString &folder);

// The path of a file in a folder, its name compared without regard to case as on the system the skins
// come from. When no entry matches, the name is appended as given.
QString findNoCase(const QString &folder, const QString &name);

// Reads "skin.ini" of the named skin into SkinPrefs: sets the skin name and paths, then each key in
// turn. Raises LumoraError 1 "Can't find <ini path>!" when the file is missing, the colour error of
// colourFromValue and the conversion errors of toLong. Reading stops at the first error; fields read
// before it keep their new values, the others those of the previous skin.
void ReadSkinPrefs(const QString &skinName);

// Colour rule: empty is black; exactly three comma-separated 16-bit numbers (blanks allowed) are red,
// green and blue, each taken within 0..255; anything else raises LumoraError 1
// "Invalid color value for attribute "<key>"".
SkinColor colourFromValue(const QString &value, const QString &key);

// True exactly when the upper-cased value is "TRUE".
bool boolFromValue(const QString &value);

// Font-size rule: the leading number, rounded halves to even into 16 bits; 5 or less becomes 8.
std::int16_t fontSizeFromValue(const QString &value);

// Read from the current skin's "skin.ini" with the rules above.
SkinColor ReadColorPref(const QString &section, const QString &key);
bool ReadBoolPref(const QString &section, const QString &key);

} // namespace lumora
