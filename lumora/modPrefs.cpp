/*
 * Loads a skin's "skin.ini" into the single shared SkinPreferences record. ReadSkinPrefs finds the
 * skin folder and the ini file case-insensitively under SkinsFolder and stores both paths in the
 * record. It then reads each key from the "Skin" section and converts it with the value rules.
 * readRaw, ReadColorPref and ReadBoolPref all read SkinPrefs().IniPath, so they read whichever
 * skin ReadSkinPrefs set last. Bad values raise a LumoraError through raiseError.
 */
#include "lumora/modPrefs.h"

#include "lumora/LumoraError.h"
#include "lumora/modAPI.h"
#include "lumora/Conversions.h"
#include "lumora/Strings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace lumora {
namespace {

const QString kSection = QStringLiteral("Skin");

// Empty means no override, so setting an empty folder restores the default.
QString &skinsFolderOverride()
{
    static QString folder;
    return folder;
}

QString readRaw(const QString &key)
{
    return ReadIniString(kSection, key, SkinPrefs().IniPath);
}

} // namespace

SkinPreferences &SkinPrefs()
{
    static SkinPreferences prefs;
    return prefs;
}

QString SkinsFolder()
{
    if (!skinsFolderOverride().isEmpty())
        return skinsFolderOverride();
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Skins");
}

void setSkinsFolder(const QString &folder)
{
    skinsFolderOverride() = folder;
}

QString findNoCase(const QString &folder, const QString &name)
{
    QString base = folder;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    // An exact match is returned without listing the folder.
    if (QFileInfo::exists(base + name))
        return base + name;
    // Hidden entries are included so that hidden files can still match.
    const QStringList entries = QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &entry : entries) {
        // When several entries differ only in case, the first in listing order wins.
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return base + entry;
    }
    // Returned even when nothing exists; ReadSkinPrefs checks for the file afterwards.
    return base + name;
}

SkinColor colourFromValue(const QString &value, const QString &key)
{
    const QStringList parts = SplitString(value, QStringLiteral(","), -1);
    if (value.isEmpty())
        return 0;
    // Two or four parts, and a lone number, raise the error.
    if (parts.size() != 3)
        raiseError(1, QStringLiteral("Invalid color value for attribute \"%1\"").arg(key));
    SkinColor colour = 0;
    for (int i = 0; i < 3; ++i) {
        // Any 16-bit number is accepted; a channel takes it within 0..255, as the colour maker does.
        const int channel = std::clamp<int>(toInteger(parts[i]), 0, 255);
        // Red goes in the low byte, so "300,-5,128" clamps to 255, 0 and 128 and packs to 255 +
        // 128 x 65536 = 8388863.
        colour |= SkinColor(channel) << (8 * i);
    }
    return colour;
}

bool boolFromValue(const QString &value)
{
    // "true" and "True" count as true; "1" and "yes" do not.
    return value.toUpper() == QStringLiteral("TRUE");
}

std::int16_t fontSizeFromValue(const QString &value)
{
    // Halves round to even, so 12.5 gives 12 and 13.5 gives 14. The negated range test also
    // rejects NaN.
    const double size = roundHalfEven(leadingNumber(value));
    if (!(size >= -32768.0 && size <= 32767.0))
        raiseError(kErrOverflow, QStringLiteral("Overflow"));
    // Every size up to 5, including 0 and negatives, becomes 8.
    return size <= 5 ? std::int16_t(8) : std::int16_t(size);
}

SkinColor ReadColorPref(const QString &section, const QString &key)
{
    return colourFromValue(ReadIniString(section, key, SkinPrefs().IniPath), key);
}

bool ReadBoolPref(const QString &section, const QString &key)
{
    return boolFromValue(ReadIniString(section, key, SkinPrefs().IniPath));
}

void ReadSkinPrefs(const QString &skinName)
{
    SkinPreferences &p = SkinPrefs();
    // The name and paths are stored before the existence check, so after a failure the record
    // names the missing file.
    p.SkinName = skinName;
    p.SkinPath = findNoCase(SkinsFolder(), skinName) + QLatin1Char('/');
    p.IniPath = findNoCase(p.SkinPath, QStringLiteral("skin.ini"));
    // isFile rejects a folder named skin.ini as well as a missing file.
    if (!QFileInfo(p.IniPath).isFile())
        raiseError(1, QStringLiteral("Can't find %1!").arg(p.IniPath));

    p.BackColor = ReadColorPref(kSection, QStringLiteral("BackColor"));
    p.MenuColor = ReadColorPref(kSection, QStringLiteral("MenuColor"));
    p.MenuFontColor = ReadColorPref(kSection, QStringLiteral("MenuFontColor"));
    p.TitleColor = ReadColorPref(kSection, QStringLiteral("TitleColor"));
    p.FontColor = ReadColorPref(kSection, QStringLiteral("FontColor"));
    p.ExitButtonX = toLong(readRaw(QStringLiteral("ExitButtonX")));
    p.ExitButtonY = toLong(readRaw(QStringLiteral("ExitButtonY")));
    p.MinButtonX = toLong(readRaw(QStringLiteral("MinButtonX")));
    p.MinButtonY = toLong(readRaw(QStringLiteral("MinButtonY")));
    p.FontName = readRaw(QStringLiteral("FontName"));
    p.FontSize = fontSizeFromValue(readRaw(QStringLiteral("FontSize")));
    p.FontBold = ReadBoolPref(kSection, QStringLiteral("FontBold"));
    p.HasCursors = ReadBoolPref(kSection, QStringLiteral("HasCursors"));

    // Applied only after every key has been read, so an error earlier leaves the name unchanged.
    if (p.FontName.isEmpty())
        p.FontName = QStringLiteral("MS Sans Serif");
}

} // namespace lumora
