/*
 * Checks how a set number and an index lead to a named entry in the sample and animation tables of
 * each edition. The tests build whole tables through the two factory functions, compare their
 * sizes, then probe single positions where editions differ, using a helper that turns a lookup
 * into text. The last test builds small mappings by hand to show how adding, discarding and moving
 * to another set shape positions and running ordinals. Nothing is shared between tests, as each
 * makes its own mappings.
 */
#include <Support/TestSupport.h>

#include <Zelk2/Compatibility/AnimSetMapping.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using Testing::str;
using Zelk2::Compatibility::AnimSetMapping;
using Zelk2::Compatibility::ZT2Version;

namespace
{
	constexpr ZT2Version SharewareDemo = ZT2Version::BaseGame | ZT2Version::SharewareDemo;

	// A position without an entry reads as "(none)", while a discarded one still has an entry and
	// reads as ":discard/", so the two cases stay distinguishable in the checks.
	std::string nameAt(const AnimSetMapping& mapping, std::uint32_t set, std::uint32_t index)
	{
		const AnimSetMapping::Entry* entry = mapping.Get(set, index);
		return (entry == nullptr ? "(none)" : str(entry->Category) + "/" + str(entry->Name));
	}
}

TEST(AnimSetMappingTest, TablesHoldTheEntriesOfEachEdition)
{
	// Expected table sizes for one edition. They include discarded positions, so dropping a
	// discard from a table changes them just as dropping a named entry does.
	struct Case
	{
		ZT2Version version;
		std::int32_t samples;
		std::int32_t animations;
	};
	const Case cases[] = {
		{ZT2Version::BaseGame, 467, 795},
		{SharewareDemo, 352, 569},
		{ZT2Version::QuietArchive, 513, 842},
		{ZT2Version::WinterLark, 494, 813},
		{ZT2Version::YuleAnnals, 513, 843},
	};
	for (const Case& c : cases) {
		const AnimSetMapping samples = AnimSetMapping::CreateForSamples(c.version);
		const AnimSetMapping animations = AnimSetMapping::CreateForAnimations(c.version);
		EXPECT_EQ(c.samples, samples.GetCount()) << std::uint16_t(c.version);
		EXPECT_EQ(c.animations, animations.GetCount()) << std::uint16_t(c.version);
		// Positions never collide within one edition: every counted position is one entry.
		std::int32_t entries = 0;
		for (const auto& entry : animations) {
			static_cast<void>(entry);
			entries++;
		}
		EXPECT_EQ(c.animations, entries) << std::uint16_t(c.version);
	}

	// An edition without a table must give an empty mapping whose lookups return null, not a
	// failure.
	for (const ZT2Version empty : {ZT2Version::Unknown, ZT2Version::PlusExtension}) {
		EXPECT_EQ(0, AnimSetMapping::CreateForSamples(empty).GetCount());
		EXPECT_EQ(nullptr, AnimSetMapping::CreateForSamples(empty).Get(0, 0));
	}
	EXPECT_EQ(0, AnimSetMapping::CreateForAnimations(ZT2Version::Unknown).GetCount());
}

TEST(AnimSetMappingTest, EntriesLieWhereTheirEditionKeepsThem)
{
	const AnimSetMapping base = AnimSetMapping::CreateForSamples(ZT2Version::BaseGame);
	const AnimSetMapping quiet = AnimSetMapping::CreateForSamples(ZT2Version::QuietArchive);
	const AnimSetMapping yule = AnimSetMapping::CreateForSamples(ZT2Version::YuleAnnals);
	const AnimSetMapping winter = AnimSetMapping::CreateForSamples(ZT2Version::WinterLark);
	const AnimSetMapping demo = AnimSetMapping::CreateForSamples(SharewareDemo);

	EXPECT_EQ("Weapon/shield_water_1", nameAt(base, 0, 0));
	EXPECT_EQ("Weapon/bullet_blaster_brix_3", nameAt(base, 0, 41));
	// Index 41 is the last of set 0; asking one further must not run on into set 1.
	EXPECT_EQ("(none)", nameAt(base, 0, 42));
	// Only two editions have a level-complete sample for the third character, which moves the next set.
	EXPECT_EQ("Ivra/level_complete", nameAt(quiet, 35, 0));
	EXPECT_EQ("Ivra/level_complete", nameAt(yule, 35, 0));
	EXPECT_EQ("Brix/level_complete", nameAt(quiet, 36, 0));
	EXPECT_EQ("Brix/level_complete", nameAt(base, 35, 0));
	EXPECT_EQ("Brix/level_complete", nameAt(winter, 35, 0));
	EXPECT_EQ("Brix/level_complete", nameAt(demo, 14, 0));
	// The same set number means different things per edition: set 7 is the caterpillar in the demo
	// and Tharn in the base game, so a set number is only usable together with its version.
	EXPECT_EQ("Caterpillar/dizzy", nameAt(demo, 7, 0));
	EXPECT_EQ("Tharn/appear_2", nameAt(base, 7, 0));

	// A discarded position returns a real entry, not null. Its own ordinal stays 0 even though it
	// advances the count for later entries, so an ordinal of 0 does not by itself mean the first
	// entry.
	const AnimSetMapping::Entry* discarded = base.Get(65, 3);
	ASSERT_NE(nullptr, discarded);
	EXPECT_EQ(":discard", str(discarded->Category));
	EXPECT_TRUE(discarded->Name.empty());
	EXPECT_EQ(0, discarded->Ordinal);

	// The ordinal is the running position among all entries of the edition, discarded ones counted.
	EXPECT_EQ(0, base.Get(0, 0)->Ordinal);
	EXPECT_EQ(1, base.Get(0, 1)->Ordinal);
	EXPECT_EQ("Witch/magic", nameAt(base, 108, 1));
	// The last of the 467 base game samples, as ordinals start at 0.
	EXPECT_EQ(466, base.Get(108, 1)->Ordinal);

	// With the set held in the upper 16 bits of a 32-bit position, set 0x10000 would wrap round to
	// set 0 and find its first entry; null is required instead.
	EXPECT_EQ(nullptr, base.Get(0x10000, 0));
	EXPECT_EQ(nullptr, base.Get(200, 0));
}

TEST(AnimSetMappingTest, AnimationTableCarriesModesAndFlags)
{
	const AnimSetMapping base = AnimSetMapping::CreateForAnimations(ZT2Version::BaseGame);
	const AnimSetMapping demo = AnimSetMapping::CreateForAnimations(SharewareDemo);
	const AnimSetMapping quiet = AnimSetMapping::CreateForAnimations(ZT2Version::QuietArchive);

	EXPECT_EQ("Unknown/flame_blue", nameAt(base, 0, 0));
	EXPECT_EQ("UI/boss_health_bar", nameAt(base, 12, 0));
	EXPECT_EQ(1, base.Get(12, 0)->PaletteFlag);
	// Set 12 in the base game but set 2 in the demo, for the same picture.
	EXPECT_EQ("UI/boss_health_bar", nameAt(demo, 2, 0));

	EXPECT_EQ("UI/character_art_difficulty_zelk", nameAt(base, 60, 2));
	EXPECT_EQ(1, base.Get(60, 2)->PixelMode);
	EXPECT_EQ(1, base.Get(60, 2)->PaletteFlag);
	EXPECT_EQ("UI/character_art_difficulty_brix", nameAt(base, 60, 3));
	// The quiet archive keeps one more unused position between the two pictures.
	EXPECT_EQ("UI/character_art_difficulty_brix", nameAt(quiet, 64, 4));
	EXPECT_EQ(0, base.Get(0, 0)->PixelMode);

	EXPECT_EQ("Object/bonus50", nameAt(base, 106, 0));
	EXPECT_EQ("Object/bonus20", nameAt(demo, 42, 0));
	EXPECT_EQ("Object/bonus50", nameAt(quiet, 110, 0));

	std::int32_t flagged = 0;
	for (const auto& [key, entry] : base) {
		static_cast<void>(key);
		if (entry.Flags != 0) {
			flagged++;
			const std::string name = str(entry.Category) + "/" + str(entry.Name);
			// This check alone would pass if no entry carried flags at all, which is why the count
			// of three is checked after the loop.
			EXPECT_TRUE(name == "Pickup/gem" || name == "Object/gem_giant" || name == "Pinball/paddle_left") << name;
		}
	}
	EXPECT_EQ(3, flagged);
}

TEST(AnimSetMappingTest, BuildingOperations)
{
	AnimSetMapping demo(SharewareDemo);
	// The demo shares the base game's bit.
	demo.AddIf(0x5, "A", "kept");
	// Of the three masks only 0x5 has its lowest bit set. 0xE and 0xA lack it, and their entries
	// must not take up a position either, so index 1 stays empty.
	demo.AddIf(0xE, "B", "dropped");
	demo.AddIf(0xA, "C", "dropped");
	EXPECT_EQ(1, demo.GetCount());
	EXPECT_EQ("A/kept", nameAt(demo, 0, 0));
	EXPECT_EQ("(none)", nameAt(demo, 0, 1));

	AnimSetMapping mapping(ZT2Version::BaseGame);
	mapping.Add("First", "one");
	mapping.Discard(2);
	// Moves from set 0 to set 3 and restarts the index at 0, leaving sets 1 and 2 empty. The final
	// lookup can therefore succeed only by its arithmetic: 2 * 0x10000 + 0x10000 is the position
	// of set 3, index 0.
	mapping.NextSet(3);
	// The two trailing numbers are the palette flag and the flags; in the call with a mode, the
	// pixel mode comes first.
	mapping.Add("Second", "two", 1, 2);
	mapping.AddWithMode("Third", "three", 1, 0, 0);
	EXPECT_EQ(5, mapping.GetCount());
	EXPECT_EQ(":discard/", nameAt(mapping, 0, 2));
	EXPECT_EQ("Second/two", nameAt(mapping, 3, 0));
	// Ordinals run on across sets: "one" takes 0, the two discards use up 1 and 2, so this entry
	// gets 3.
	EXPECT_EQ(3, mapping.Get(3, 0)->Ordinal);
	EXPECT_EQ(1, mapping.Get(3, 0)->PaletteFlag);
	EXPECT_EQ(2, mapping.Get(3, 0)->Flags);
	EXPECT_EQ(1, mapping.Get(3, 1)->PixelMode);
	// An index beyond 16 bits reaches into the set, as the legacy positions are combined.
	EXPECT_EQ("Second/two", nameAt(mapping, 2, 0x10000));
}
