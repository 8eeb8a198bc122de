#pragma once

// The content of the walking enemies and the pick-ups for their tests, the scripted scene and the
// level-frame benchmark: one palette-indexed sheet of four 32 x 32 frames (hotspot in the middle, so
// a hitbox's bottom lies 14 pixels below it) and, for every metadata path the classes name in their
// tables, metadata with an animation for each state the class shows (its own transitions played once
// in 0.1 s, the others looping in 1 s) and each sound it plays. The states and sounds come from the
// classes' own tables. No test framework here.

#include "../../Resources/Fixtures/MetadataWriter.h"
#include "../../Resources/ImageFileTestSupport.h"

#include <Zelk2/Actors/Collectibles/AmmoCollectible.h>
#include <Zelk2/Actors/Collectibles/CarrotCollectible.h>
#include <Zelk2/Actors/Collectibles/CarrotFlyCollectible.h>
#include <Zelk2/Actors/Collectibles/CarrotInvincibleCollectible.h>
#include <Zelk2/Actors/Collectibles/CoinCollectible.h>
#include <Zelk2/Actors/Collectibles/FastFireCollectible.h>
#include <Zelk2/Actors/Collectibles/FoodCollectible.h>
#include <Zelk2/Actors/Collectibles/GemCollectible.h>
#include <Zelk2/Actors/Collectibles/OneUpCollectible.h>
#include <Zelk2/Actors/Collectibles/StopwatchCollectible.h>
#include <Zelk2/Actors/Enemies/Crab.h>
#include <Zelk2/Actors/Enemies/Demon.h>
#include <Zelk2/Actors/Enemies/Doggy.h>
#include <Zelk2/Actors/Enemies/FatChick.h>
#include <Zelk2/Actors/Enemies/Fencer.h>
#include <Zelk2/Actors/Enemies/Ferrow.h>
#include <Zelk2/Actors/Enemies/LabRat.h>

#include <cstdint>
#include <string>
#include <vector>

namespace CreatureContent
{
	inline constexpr const char* SheetPath = "Test/Creature.aura";
	inline constexpr std::int32_t FrameSize = 32;
	/** A hitbox's bottom lies this far below the hotspot (frame bottom less 2 pixels). */
	inline constexpr float FeetBelowHotspot = 14.0f;
	/** Every transition and special animation of the classes lasts this long. */
	inline constexpr float TransitionSeconds = 0.1f;

	/** One metadata file to write: its path, the states it shows and the sounds it plays. */
	struct Entry
	{
		std::string path;
		std::vector<std::uint32_t> states;
		std::vector<std::string> sounds;
	};

	inline std::uint32_t state(Zelk2::AnimState value)
	{
		return std::uint32_t(value);
	}

	/** Every metadata path of the walkers and the pick-ups with its states and sounds. */
	inline std::vector<Entry> entries()
	{
		using namespace Zelk2::Actors::Enemies;
		using namespace Zelk2::Actors::Collectibles;
		auto str = [](Haxel::Containers::StringView view) { return std::string(view.data(), view.size()); };
		std::vector<Entry> list = {
			{str(Crab::Content::MetadataPaths[0]), {state(Crab::Content::Walk), state(Crab::Content::Fall), state(Crab::Content::Landing)},
				{Crab::Content::Noise, Crab::Content::Step}},
			{str(Demon::Content::MetadataPaths[0]),
				{state(Demon::Content::Idle), state(Demon::Content::Run), state(Demon::Content::RunStart), state(Demon::Content::Stop)}, {}},
			{str(FatChick::Content::MetadataPaths[0]), {state(FatChick::Content::Walk), state(FatChick::Content::Bite)}, {FatChick::Content::Attack}},
			{str(Fencer::Content::MetadataPaths[0]), {state(Fencer::Content::Idle), state(Fencer::Content::Leap)}, {Fencer::Content::Attack}},
			{str(Ferrow::Content::MetadataPaths[0]), {state(Ferrow::Content::Stand), state(Ferrow::Content::Walk)}, {}},
			{str(LabRat::Content::MetadataPaths[0]), {state(LabRat::Content::Rest), state(LabRat::Content::Walk), state(LabRat::Content::Jump)},
				{LabRat::Content::Idle, LabRat::Content::Noise, LabRat::Content::Attack}},
			{str(StopwatchCollectible::Content::MetadataPaths[0]), {0}, {}},
			{str(CoinCollectible::Content::MetadataPaths[0]), {0, 1, 2, 3}, {}},
			{str(GemCollectible::Content::MetadataPaths[0]), {0, 1, 2, 3}, {}},
			{str(CarrotFlyCollectible::Content::MetadataPaths[0]), {0}, {}},
			{str(CarrotInvincibleCollectible::Content::MetadataPaths[0]), {0}, {}},
			{str(OneUpCollectible::Content::MetadataPaths[0]), {0}, {}},
		};
		for (Haxel::Containers::StringView path : Doggy::Content::MetadataPaths) {
			list.push_back({str(path), {state(Doggy::Content::Walk), state(Doggy::Content::Angry)},
				{Doggy::Content::Attack, Doggy::Content::Woof, Doggy::Content::Noise}});
		}
		for (Haxel::Containers::StringView path : CarrotCollectible::Content::MetadataPaths) {
			list.push_back({str(path), {0}, {}});
		}
		for (Haxel::Containers::StringView path : FastFireCollectible::Content::MetadataPaths) {
			list.push_back({str(path), {0}, {}});
		}
		for (const Zelk2::Actors::KindMetadata& kind : FoodCollectible::Content::Kinds) {
			list.push_back({str(kind.Path), {0}, {}});
		}
		for (const Zelk2::Actors::KindMetadata& kind : AmmoCollectible::Content::Looks) {
			list.push_back({str(kind.Path), {state(AmmoCollectible::Content::Plain), state(AmmoCollectible::Content::PoweredUp)}, {}});
		}
		return list;
	}

	/** The one sheet: four full frames of palette index 5. */
	inline ImageFileTesting::Aura sheet()
	{
		ImageFileTesting::Aura aura;
		aura.frameWidth = FrameSize;
		aura.frameHeight = FrameSize;
		aura.columns = 4;
		aura.rows = 1;
		aura.frameCount = 4;
		aura.hotspot[0] = FrameSize / 2;
		aura.hotspot[1] = FrameSize / 2;
		aura.pixels.assign(std::size_t(FrameSize) * 4 * FrameSize, 5);
		return aura;
	}

	/** The metadata of one entry. */
	inline Fixtures::MetadataFile metadata(const Entry& entry)
	{
		Fixtures::MetadataFile file;
		for (std::uint32_t value : entry.states) {
			Fixtures::MetadataAnimation a;
			a.name = "State" + std::to_string(value);
			a.path = Fixtures::MetadataWriter::Quote(SheetPath);
			a.states = "[" + std::to_string(value) + "]";
			const bool special = (value >= 0x40000000u);
			// The duration of a whole animation is 5 / rate seconds.
			a.frameRate = std::to_string(5.0 / (special ? double(TransitionSeconds) : 1.0));
			a.flags = (special ? "1" : "0");
			file.animations.push_back(a);
		}
		for (const std::string& sound : entry.sounds) {
			file.sounds.push_back({sound, "[\"Test/" + sound + ".wav\"]"});
		}
		return file;
	}

	/** Writes every file through `write(path, bytes)`, paths relative to the content folder. */
	template<class Writer>
	void Write(Writer&& write)
	{
		write(std::string("Animations/") + SheetPath, sheet().bytes());
		for (const Entry& entry : entries()) {
			write("Metadata/" + entry.path + ".res", Fixtures::MetadataWriter::Write(metadata(entry)));
		}
	}
}
