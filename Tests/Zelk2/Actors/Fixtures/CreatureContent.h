#pragma once

// The content of the enemies, the spike ball, the rolling rock and the pick-ups for their tests,
// the scripted scenes and the level-frame benchmark: one palette-indexed sheet of four 32 x 32
// frames (hotspot in the middle, so a hitbox's bottom lies 14 pixels below it) and, for every
// metadata path the classes name in their tables, metadata with an animation for each state the
// class shows (its own transitions played once in 0.1 s, the others looping in 1 s) and each sound
// it plays. The states and sounds come from the classes' own tables. No test framework here.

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
#include <Zelk2/Actors/Enemies/MadderHatter.h>
#include <Zelk2/Actors/Enemies/Monkey.h>
#include <Zelk2/Actors/Enemies/Rapier.h>
#include <Zelk2/Actors/Enemies/Raven.h>
#include <Zelk2/Actors/Enemies/Skeleton.h>
#include <Zelk2/Actors/Enemies/Sparks.h>
#include <Zelk2/Actors/Enemies/Sucker.h>
#include <Zelk2/Actors/Enemies/SuckerFloat.h>
#include <Zelk2/Actors/Enemies/Witch.h>
#include <Zelk2/Actors/Environment/RollingRock.h>
#include <Zelk2/Actors/Environment/SpikeBall.h>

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
			{str(Crab::Assets::MetadataPaths[0]), {state(Crab::Assets::Walk), state(Crab::Assets::Fall), state(Crab::Assets::Landing)},
				{Crab::Assets::Noise, Crab::Assets::Step}},
			{str(Demon::Assets::MetadataPaths[0]),
				{state(Demon::Assets::Idle), state(Demon::Assets::Run), state(Demon::Assets::RunStart), state(Demon::Assets::Stop)}, {}},
			{str(FatChick::Assets::MetadataPaths[0]), {state(FatChick::Assets::Walk), state(FatChick::Assets::Bite)}, {FatChick::Assets::Attack}},
			{str(Fencer::Assets::MetadataPaths[0]), {state(Fencer::Assets::Idle), state(Fencer::Assets::Leap)}, {Fencer::Assets::Attack}},
			{str(Ferrow::Assets::MetadataPaths[0]), {state(Ferrow::Assets::Stand), state(Ferrow::Assets::Walk)}, {}},
			{str(LabRat::Assets::MetadataPaths[0]), {state(LabRat::Assets::Rest), state(LabRat::Assets::Walk), state(LabRat::Assets::Jump)},
				{LabRat::Assets::Idle, LabRat::Assets::Noise, LabRat::Assets::Attack}},
			{str(StopwatchCollectible::Assets::MetadataPaths[0]), {0}, {}},
			{str(CoinCollectible::Assets::MetadataPaths[0]), {0, 1, 2, 3}, {}},
			{str(GemCollectible::Assets::MetadataPaths[0]), {0, 1, 2, 3}, {}},
			{str(CarrotFlyCollectible::Assets::MetadataPaths[0]), {0}, {}},
			{str(CarrotInvincibleCollectible::Assets::MetadataPaths[0]), {0}, {}},
			{str(OneUpCollectible::Assets::MetadataPaths[0]), {0}, {}},
		};
		// The throwers with their projectiles, the flyers, the suckers and skeleton, the spike ball and the rock.
		using Zelk2::Actors::Environment::RollingRock;
		using Zelk2::Actors::Environment::SpikeBall;
		const std::vector<Entry> more = {
			{str(Monkey::Assets::MetadataPaths[0]),
				{state(Monkey::Assets::Walk), state(Monkey::Assets::Stand), state(Monkey::Assets::Recover), state(Monkey::Assets::Stop),
					state(Monkey::Assets::Throw), state(Monkey::Assets::AfterThrow), state(Monkey::Assets::BananaFlight),
					state(Monkey::Assets::BananaSplat)},
				{Monkey::Assets::ThrowSound, Monkey::Assets::SplatSound}},
			{str(MadderHatter::Assets::MetadataPaths[0]),
				{state(MadderHatter::Assets::Walk), state(MadderHatter::Assets::DebrisA), state(MadderHatter::Assets::DebrisB),
					state(MadderHatter::Assets::WindUp), state(MadderHatter::Assets::Recoil), state(MadderHatter::Assets::SpitFlight)},
				{MadderHatter::Assets::SpitSound}},
			{str(Witch::Assets::MetadataPaths[0]),
				{state(Witch::Assets::Fly), state(Witch::Assets::BulletFlight), state(Witch::Assets::Die), state(Witch::Assets::Cast)},
				{Witch::Assets::MagicFire, Witch::Assets::Laugh}},
			{str(Rapier::Assets::MetadataPaths[0]),
				{state(Rapier::Assets::Idle), state(Rapier::Assets::LungeWindUp), state(Rapier::Assets::Lunge), state(Rapier::Assets::Withdraw),
					state(Rapier::Assets::Turn)},
				{Rapier::Assets::Attack, Rapier::Assets::Noise, Rapier::Assets::Die}},
			{str(Raven::Assets::MetadataPaths[0]), {state(Raven::Assets::Idle), state(Raven::Assets::Dive), state(Raven::Assets::Turn)},
				{Raven::Assets::Attack}},
			{str(Sparks::Assets::MetadataPaths[0]), {state(Sparks::Assets::Idle)}, {}},
			{str(Skeleton::Assets::MetadataPaths[0]), {state(Skeleton::Assets::Walk), state(Skeleton::Assets::Bone)}, {}},
			{str(Sucker::Assets::MetadataPaths[0]), {state(Sucker::Assets::Walk), state(Sucker::Assets::Deflate)},
				{Sucker::Assets::DeflateSound, Sucker::Assets::Walk1, Sucker::Assets::Walk2, Sucker::Assets::Walk3}},
			{str(SuckerFloat::Assets::MetadataPaths[0]), {state(SuckerFloat::Assets::Float)}, {}},
			{str(SpikeBall::Assets::MetadataPaths[0]), {state(SpikeBall::Assets::Ball), state(SpikeBall::Assets::Link)}, {}},
			{str(RollingRock::Assets::MetadataPaths[0]), {state(RollingRock::Assets::Idle)}, {RollingRock::Assets::Hit}},
		};
		list.insert(list.end(), more.begin(), more.end());
		for (Haxel::Containers::StringView path : Doggy::Assets::MetadataPaths) {
			list.push_back({str(path), {state(Doggy::Assets::Walk), state(Doggy::Assets::Angry)},
				{Doggy::Assets::Attack, Doggy::Assets::Woof, Doggy::Assets::Noise}});
		}
		for (Haxel::Containers::StringView path : CarrotCollectible::Assets::MetadataPaths) {
			list.push_back({str(path), {0}, {}});
		}
		for (Haxel::Containers::StringView path : FastFireCollectible::Assets::MetadataPaths) {
			list.push_back({str(path), {0}, {}});
		}
		for (const Zelk2::Actors::KindMetadata& kind : FoodCollectible::Assets::Kinds) {
			list.push_back({str(kind.Path), {0}, {}});
		}
		for (const Zelk2::Actors::KindMetadata& kind : AmmoCollectible::Assets::Looks) {
			list.push_back({str(kind.Path), {state(AmmoCollectible::Assets::Plain), state(AmmoCollectible::Assets::PoweredUp)}, {}});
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
