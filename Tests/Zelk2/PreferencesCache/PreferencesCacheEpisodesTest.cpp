// The per-episode records: lookup by name in any letter case, creation and removal.

#include <Zelk2/PreferencesCache/PreferencesCache.h>

#include <gtest/gtest.h>

#include <cstring>

using Zelk2::EpisodeContinuationState;
using Zelk2::EpisodeEndState;
using Zelk2::PreferencesCache;

// Both maps are static and nothing here clears them, so a record made by one test can still be
// there for the next.
TEST(PreferencesCacheEpisodesTest, ANameIsFoundInAnyLetterCase)
{
	PreferencesCache::GetEpisodeEnd("alpha", true)->Lives = 1;
	ASSERT_NE(PreferencesCache::GetEpisodeEnd("Alpha"), nullptr);
	EXPECT_EQ(PreferencesCache::GetEpisodeEnd("Alpha")->Lives, 1) << "found under alpha";
	// Lives of 1 proves that the existing record came back, since a newly created one would hold
	// 0.
	EXPECT_EQ(PreferencesCache::GetEpisodeEnd("ALPHA", true)->Lives, 1) << "found, not created";

	// Both spellings as keys come only from a file (see the configuration tests).
	PreferencesCache::GetEpisodeContinue("beta", true)->Lives = 2;
	EXPECT_EQ(PreferencesCache::GetEpisodeContinue("BETA")->Lives, 2);
	EXPECT_EQ(PreferencesCache::GetEpisodeContinue("gamma"), nullptr);
	EXPECT_EQ(PreferencesCache::GetEpisodeEnd("beta"), nullptr) << "the two maps are apart";
}

TEST(PreferencesCacheEpisodesTest, CreationAddsAZeroedRecordOnlyWhenAsked)
{
	// Asked twice because a lookup that quietly inserted a record would return it the second time.
	// No earlier test in the process may have created this name.
	EXPECT_EQ(PreferencesCache::GetEpisodeEnd("prince"), nullptr);
	EXPECT_EQ(PreferencesCache::GetEpisodeEnd("prince"), nullptr);

	EpisodeEndState* end = PreferencesCache::GetEpisodeEnd("prince", true);
	ASSERT_NE(end, nullptr);
	const EpisodeEndState zero{};
	EXPECT_EQ(std::memcmp(end, &zero, sizeof(zero)), 0);
	EXPECT_EQ(PreferencesCache::GetEpisodeEnd("prince"), end);

	EpisodeContinuationState* continuation = PreferencesCache::GetEpisodeContinue("prince", true);
	ASSERT_NE(continuation, nullptr);
	// Only the EpisodeEndState part can be compared as raw bytes. LevelName is a string object, so
	// it is checked through its own interface.
	EXPECT_EQ(std::memcmp(static_cast<EpisodeEndState*>(continuation), &zero, sizeof(zero)), 0);
	EXPECT_TRUE(continuation->LevelName.empty());

	// A continuation record of difficulty 2 and character 1.
	continuation->PlayerTypeAndDifficulty = std::uint8_t(1 << 4 | 2);
	// The character sits in the upper four bits and the difficulty in the lower four: 1 << 4 | 2
	// is 0x12.
	EXPECT_EQ(PreferencesCache::GetEpisodeContinue("prince")->PlayerTypeAndDifficulty, 0x12);
}

TEST(PreferencesCacheEpisodesTest, RemovingFindsTheNameInAnyCaseAndLeavesEmptyAndUnknownAlone)
{
	// Creating records under the empty name and "unknown" makes their survival meaningful: removal
	// has to skip them, not merely fail to find them.
	for (const char* name : {"", "unknown", "alpha", "beta"}) {
		PreferencesCache::GetEpisodeContinue(name, true)->LevelName = name;
	}
	for (const char* name : {"", "unknown", "UNKNOWN", "uNkNoWn"}) {
		PreferencesCache::RemoveEpisodeContinue(name);
	}
	ASSERT_NE(PreferencesCache::GetEpisodeContinue(""), nullptr);
	ASSERT_NE(PreferencesCache::GetEpisodeContinue("unknown"), nullptr);
	EXPECT_EQ(PreferencesCache::GetEpisodeContinue("unknown")->LevelName, "unknown");

	PreferencesCache::RemoveEpisodeContinue("ALPHA");
	EXPECT_EQ(PreferencesCache::GetEpisodeContinue("alpha"), nullptr);

	// Removing a name without a record must leave the other records in place.
	PreferencesCache::RemoveEpisodeContinue("missing");
	EXPECT_NE(PreferencesCache::GetEpisodeContinue("beta"), nullptr);
	EXPECT_NE(PreferencesCache::GetEpisodeContinue("unknown"), nullptr);
}
