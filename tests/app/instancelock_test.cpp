#include "app/InstanceLock.h"

#include "tests/support/TestSupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ostrela;
using namespace ostrela::test;

// One run holds a folder; a later start on it learns whether the holder has windows (and then shows
// them) or runs headless, and a folder nobody holds gives no answer.
TEST(InstanceLock, ALaterStartReachesTheRunThatHoldsTheFolder)
{
    QTemporaryDir folder;
    InstanceLock first(folder.path());
    ASSERT_TRUE(first.tryLock());
    QSignalSpy shown(&first, &InstanceLock::showRequested);

    InstanceLock later(folder.path());
    EXPECT_FALSE(later.tryLock());
    EXPECT_EQ(runTask(later.askRunningToShow()), InstanceLock::Answer::Headless);
    EXPECT_EQ(shown.count(), 0);

    first.setHasWindows(true);
    EXPECT_EQ(runTask(later.askRunningToShow()), InstanceLock::Answer::Shown);
    ASSERT_TRUE(waitUntil([&] { return shown.count() == 1; }));

    QTemporaryDir free;
    InstanceLock nobody(free.path());
    EXPECT_EQ(runTask(nobody.askRunningToShow(std::chrono::milliseconds(500))), InstanceLock::Answer::NoAnswer);
}

// A lock left by a run that died (its holder process is gone) is taken over.
TEST(InstanceLock, TheLockOfARunThatEndedIsTakenOver)
{
    QTemporaryDir folder;
    {
        InstanceLock first(folder.path());
        ASSERT_TRUE(first.tryLock());
    }
    InstanceLock again(folder.path());
    EXPECT_TRUE(again.tryLock());
}
