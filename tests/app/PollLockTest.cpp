// The buttons a status poll tick locks: the listed ones, and none of those an engineer needs meanwhile.

#include "app/PollLock.h"

#include <gtest/gtest.h>

using namespace zvk;

// A name must be listed to be locked during a tick; a name left off the list stays usable.
TEST(PollLock, LockedButtonsAreTheListedOnes) {
    const QStringList& names = pollLockedButtons();
    for (const char* locked : {"BitBtn3",   "BitBtn5",   "BitBtn7",   "BitBtn8",   "BitBtn39",  "BitBtn53",
                               "BitBtn55",  "BitBtn57",  "BitBtn60",  "sBitBtn1",  "sBitBtn9",  "sBitBtn10",
                               "sBitBtn21", "sBitBtn23", "sBitBtn25", "sBitBtn40", "sBitBtn45", "sBitBtn50",
                               "sBitBtn52", "sBitBtn57", "sBitBtn61", "sBitBtn77"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(locked))) << locked;
    // These buttons must stay usable during a tick.
    for (const char* free : {"BitBtn1", "BitBtn2", "BitBtn6", "BitBtn9", "BitBtn54", "sBitBtn22", "sBitBtn41",
                             "sBitBtn44", "sBitBtn51", "sBitBtn58", "sBitBtn60", "sBitBtn78", "sBitBtn79"})
        EXPECT_FALSE(names.contains(QString::fromLatin1(free))) << free;
    // The expected total is 79. The count catches extra or missing names that the spot checks
    // above do not cover.
    EXPECT_EQ(names.size(), 11 + 21 + 18 + 6 + 6 + 17);
}
