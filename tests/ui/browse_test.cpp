// Opening files and pages with the desktop's opener, xdg-open: what it is given, and a box when it is
// missing or finds no program, instead of nothing happening.
#include "ui/Browse.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace ostrela;
using namespace ostrela::test;

namespace {

// A PATH holding only a fake xdg-open (or none), restored when the rig ends.
struct OpenerRig {
    QTemporaryDir bin;
    QByteArray savedPath = qgetenv("PATH");
    ScriptedPrompts prompts;

    explicit OpenerRig(const char *script = nullptr)
    {
        if (script) {
            QFile opener(bin.filePath(QStringLiteral("xdg-open")));
            EXPECT_TRUE(opener.open(QIODevice::WriteOnly));
            opener.write(QByteArray("#!/bin/sh\n") + script + "\n");
            opener.close();
            opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", QFile::encodeName(bin.path()));
    }
    ~OpenerRig() { qputenv("PATH", savedPath); }

    QByteArray handed() const
    {
        QFile f(bin.filePath(QStringLiteral("handed")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST(Opener, AFileGoesToXdgOpenAsAPath)
{
    OpenerRig rig("echo \"$1\" > \"${0%/*}/handed\"");
    EXPECT_TRUE(shellOpen(QStringLiteral("/home/ann/my words/single.txt"), &rig.prompts));
    ASSERT_TRUE(waitUntil([&] { return !rig.handed().isEmpty(); }));
    EXPECT_EQ(rig.handed(), QByteArray("/home/ann/my words/single.txt\n"));
    EXPECT_TRUE(rig.prompts.asked.isEmpty());
}

TEST(Opener, APageGoesToXdgOpenAsItsAddress)
{
    OpenerRig rig("echo \"$1\" > \"${0%/*}/handed\"");
    browse(QStringLiteral("Online Help - stats"), QUrl(QStringLiteral("https://help.example.test/a b?x=1")), &rig.prompts);
    ASSERT_TRUE(waitUntil([&] { return !rig.handed().isEmpty(); }));
    EXPECT_EQ(rig.handed(), QByteArray("https://help.example.test/a%20b?x=1\n"));
    EXPECT_TRUE(rig.prompts.asked.isEmpty());
}

TEST(Opener, AnOpenerThatFindsNoProgramIsSaidInABox)
{
    OpenerRig rig("echo 'xdg-open: no method available' >&2; exit 3");
    rig.prompts.expect(QStringLiteral("Ostrela cannot open /tmp/readme.txt."));
    shellOpen(QStringLiteral("/tmp/readme.txt"), &rig.prompts);
    ASSERT_TRUE(waitUntil([&] { return !rig.prompts.asked.isEmpty(); }));
    EXPECT_EQ(rig.prompts.asked.first().box.title, QStringLiteral("Ostrela"));
    EXPECT_EQ(rig.prompts.asked.first().box.text, cannotOpenFileText(QStringLiteral("/tmp/readme.txt")));
    rig.prompts.verifyAllAsked();
}

TEST(Opener, WithoutXdgOpenTheBoxSaysSo)
{
    OpenerRig rig; // an empty PATH: no xdg-open and no browser either
    rig.prompts.expect(QStringLiteral("No web browser was found"));
    rig.prompts.expect(QStringLiteral("Ostrela cannot open"));
    browse(QStringLiteral("Online Help - form1"), QUrl::fromLocalFile(QStringLiteral("/usr/share/ostrela/help/form1.html")),
           &rig.prompts);
    EXPECT_FALSE(shellOpen(QStringLiteral("/tmp/near.txt"), &rig.prompts));
    ASSERT_TRUE(waitUntil([&] { return rig.prompts.asked.size() == 2; }));
    EXPECT_TRUE(rig.prompts.asked[0].box.text.contains(QStringLiteral("/usr/share/ostrela/help/form1.html")));
    EXPECT_TRUE(rig.prompts.asked[1].box.text.contains(QStringLiteral("/tmp/near.txt")));
    rig.prompts.verifyAllAsked();
}

} // namespace
