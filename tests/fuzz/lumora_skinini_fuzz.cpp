// Lumora's skin.ini reader over arbitrary file contents: every key the skin load reads, with the
// value rules (colours, numbers, font size, yes/no) that either give a value or raise LumoraError,
// and the skin load itself from a skin folder holding the file.
#include "lumora/LumoraError.h"
#include "lumora/modAPI.h"
#include "lumora/Conversions.h"
#include "lumora/modPrefs.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace lumora;

namespace {

const QString kSection = QStringLiteral("Skin");
const QString kColourKeys[] = {QStringLiteral("BackColor"), QStringLiteral("MenuColor"), QStringLiteral("MenuFontColor"),
                               QStringLiteral("TitleColor"), QStringLiteral("FontColor")};
const QString kNumberKeys[] = {QStringLiteral("ExitButtonX"), QStringLiteral("ExitButtonY"),
                               QStringLiteral("MinButtonX"), QStringLiteral("MinButtonY")};

template<typename F>
bool raisesOrRuns(F &&f)
{
    try {
        f();
        return true;
    } catch (const LumoraError &e) {
        FUZZ_CHECK(!e.description.isEmpty());
        return false;
    }
}

void checkValue(const QString &value)
{
    FUZZ_CHECK(value.size() <= kIniValueMax);
    raisesOrRuns([&] { FUZZ_CHECK(colourFromValue(value, QStringLiteral("BackColor")) <= 0xFFFFFF); });
    raisesOrRuns([&] { (void)toLong(value); });
    raisesOrRuns([&] { (void)toInteger(value); });
    raisesOrRuns([&] { FUZZ_CHECK(fontSizeFromValue(value) > 5); });
    (void)leadingNumber(value);
    (void)boolFromValue(value);
}

const QString &skinsFolder()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        FUZZ_CHECK(QDir(dir.path()).mkpath(QStringLiteral("Fuzz")));
        return dir.path();
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray content(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const QString &key : kColourKeys)
        checkValue(iniValue(content, kSection, key));
    for (const QString &key : kNumberKeys)
        checkValue(iniValue(content, kSection, key));
    for (const char *key : {"FontName", "FontSize", "FontBold", "HasCursors"})
        checkValue(iniValue(content, kSection, QLatin1String(key)));
    // A section and a key named by the file's own first line.
    const qsizetype lf = content.indexOf('\n');
    const QString first = QString::fromLatin1(content.left(lf < 0 ? 32 : qMin<qsizetype>(lf, 32)));
    const qsizetype eq = first.indexOf(QLatin1Char('='));
    checkValue(iniValue(content, first.left(qMax<qsizetype>(eq, 0)), first.mid(eq + 1)));

    setSkinsFolder(skinsFolder());
    QFile file(QDir(skinsFolder()).filePath(QStringLiteral("Fuzz/skin.ini")));
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(content) == content.size());
    file.close();
    if (raisesOrRuns([] { ReadSkinPrefs(QStringLiteral("fuzz")); })) {
        const SkinPreferences &p = SkinPrefs();
        FUZZ_CHECK(!p.FontName.isEmpty() && p.FontSize > 5);
        for (SkinColor c : {p.BackColor, p.MenuColor, p.MenuFontColor, p.TitleColor, p.FontColor})
            FUZZ_CHECK(c <= 0xFFFFFF);
        FUZZ_CHECK(p.ExitButtonX == toLong(iniValue(content, kSection, QStringLiteral("ExitButtonX"))));
    }
    return 0;
}
