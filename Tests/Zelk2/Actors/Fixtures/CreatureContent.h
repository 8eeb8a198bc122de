#pragma once

// The content of the enemies (with their flames, rings and projectiles), the spike ball, the rolling
// rock, the copter, the bomb and the pick-ups, for their tests, the scripted scenes, the creatures'
// level-frame benchmark and the program test Enemies/FireAndSmokeProgramTest: one palette-indexed
// sheet of four 32 x 32 frames (hotspot in the middle, so a hitbox's bottom lies 14 pixels below it)
// and, for every metadata path the classes name in their tables, metadata with an animation for each
// state the class shows (its own transitions, and the low-numbered states an `Entry` lists as
// `once`, played once in 0.1 s, the others looping in 1 s) and each sound it plays. A path several
// classes share (a flying lizard's, its copter's and its bombs') gets the states and sounds of all
// of them. The states and sounds come from the classes' own tables. No test framework here.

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
#include <Zelk2/Actors/Enemies/Bat.h>
#include <Zelk2/Actors/Enemies/Bee.h>
#include <Zelk2/Actors/Enemies/Caterpillar.h>
#include <Zelk2/Actors/Enemies/Crab.h>
#include <Zelk2/Actors/Enemies/Demon.h>
#include <Zelk2/Actors/Enemies/Doggy.h>
#include <Zelk2/Actors/Enemies/Dragon.h>
#include <Zelk2/Actors/Enemies/Dragonfly.h>
#include <Zelk2/Actors/Enemies/FatChick.h>
#include <Zelk2/Actors/Enemies/Fencer.h>
#include <Zelk2/Actors/Enemies/Ferrow.h>
#include <Zelk2/Actors/Enemies/Fish.h>
#include <Zelk2/Actors/Enemies/LabRat.h>
#include <Zelk2/Actors/Enemies/Lizard.h>
#include <Zelk2/Actors/Enemies/LizardFloat.h>
#include <Zelk2/Actors/Enemies/MadderHatter.h>
#include <Zelk2/Actors/Enemies/Monkey.h>
#include <Zelk2/Actors/Enemies/Rapier.h>
#include <Zelk2/Actors/Enemies/Raven.h>
#include <Zelk2/Actors/Enemies/Skeleton.h>
#include <Zelk2/Actors/Enemies/Sparks.h>
#include <Zelk2/Actors/Enemies/Sucker.h>
#include <Zelk2/Actors/Enemies/SuckerFloat.h>
#include <Zelk2/Actors/Enemies/Turtle.h>
#include <Zelk2/Actors/Enemies/TurtleShell.h>
#include <Zelk2/Actors/Enemies/TurtleTough.h>
#include <Zelk2/Actors/Enemies/TurtleTube.h>
#include <Zelk2/Actors/Enemies/Witch.h>
#include <Zelk2/Actors/Environment/Bomb.h>
#include <Zelk2/Actors/Environment/Copter.h>
#include <Zelk2/Actors/Environment/RollingRock.h>
#include <Zelk2/Actors/Environment/SpikeBall.h>

#include <algorithm>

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

	/** One metadata file to write: its path, the states it shows, the sounds it plays and the states below 0x40000000 it plays once. */
	struct Entry
	{
		std::string path;
		std::vector<std::uint32_t> states;
		std::vector<std::string> sounds;
		std::vector<std::uint32_t> once = {};
	};

	inline std::uint32_t state(Zelk2::AnimState value)
	{
		return std::uint32_t(value);
	}

	/** Entries of one path joined into one, their states and sounds without repeats, in order of first mention. */
	inline std::vector<Entry> merged(const std::vector<Entry>& list)
	{
		std::vector<Entry> result;
		auto join = [](std::vector<std::uint32_t>& to, const std::vector<std::uint32_t>& from) {
			for (std::uint32_t value : from) {
				if (std::find(to.begin(), to.end(), value) == to.end()) {
					to.push_back(value);
				}
			}
		};
		for (const Entry& entry : list) {
			auto found = std::find_if(result.begin(), result.end(), [&](const Entry& e) { return e.path == entry.path; });
			if (found == result.end()) {
				result.push_back(entry);
				continue;
			}
			join(found->states, entry.states);
			join(found->once, entry.once);
			for (const std::string& sound : entry.sounds) {
				if (std::find(found->sounds.begin(), found->sounds.end(), sound) == found->sounds.end()) {
					found->sounds.push_back(sound);
				}
			}
		}
		return result;
	}

	/** The entries of one class's content table: every path it may request with its states and sounds (a base's included). */
	inline std::vector<Entry> tableEntries(const Zelk2::Actors::ContentTable& table, const std::vector<std::uint32_t>& once = {})
	{
		std::vector<std::string> paths;
		for (Haxel::Containers::StringView path : table.MetadataPaths) {
			paths.emplace_back(path.data(), path.size());
		}
		for (const Zelk2::Actors::KindMetadata& kind : table.KindPaths) {
			paths.emplace_back(kind.Path.data(), kind.Path.size());
		}
		Entry shown;
		for (const Zelk2::Actors::ContentTable* from = &table; from != nullptr; from = from->Base) {
			for (const Zelk2::Actors::ContentState& s : from->States) {
				shown.states.push_back(state(s.State));
			}
			for (Haxel::Containers::StringView sound : from->Sounds) {
				shown.sounds.emplace_back(sound.data(), sound.size());
			}
		}
		shown.once = once;
		std::vector<Entry> list;
		for (const std::string& path : paths) {
			list.push_back(shown);
			list.back().path = path;
		}
		return list;
	}

	/**
		The flying and swimming enemies, the dragon and the caterpillar with their flames and rings, the
		turtles, the lizards, the copter and the bomb, from their content tables.
	*/
	inline std::vector<Entry> flyingAndShelledEntries()
	{
		using namespace Zelk2::Actors::Enemies;
		using Zelk2::Actors::Environment::Bomb;
		using Zelk2::Actors::Environment::Copter;
		const std::vector<std::uint32_t> caterpillarOnce = {state(Caterpillar::Content::Inhale[0]), state(Caterpillar::Content::Inhale[1]),
			state(Caterpillar::Content::Inhale[2]), state(Caterpillar::Content::Puff), state(Caterpillar::Content::Flinch)};
		const std::vector<std::uint32_t> turtleOnce = {state(Turtle::Content::TurnStart), state(Turtle::Content::PullIn), state(Turtle::Content::ComeOut)};
		const std::pair<const Zelk2::Actors::ContentTable*, std::vector<std::uint32_t>> tables[] = {
			{&Bat::Content::Table, {}},
			{&Bee::Content::Table, {}},
			{&Dragonfly::Content::Table, {}},
			{&Fish::Content::Table, {}},
			{&Dragon::Content::Table, {}},
			{&Dragon::Fire::Content::Table, {}},
			{&Caterpillar::Content::Table, caterpillarOnce},
			{&Caterpillar::Smoke::Content::Table, {}},
			{&TurtleTough::Content::Table, {}},
			{&TurtleTube::Content::Table, {}},
			{&Turtle::Content::Table, turtleOnce},
			{&TurtleShell::Content::Table, {}},
			{&Lizard::Content::Table, {}},
			{&LizardFloat::Content::Table, {}},
			{&Copter::Content::Table, {}},
			{&Bomb::Content::Table, {}},
		};
		std::vector<Entry> list;
		for (const auto& [table, once] : tables) {
			for (const Entry& entry : tableEntries(*table, once)) {
				list.push_back(entry);
			}
		}
		return list;
	}

	/** Every metadata path of the enemies and the pick-ups with its states and sounds. */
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
		// The throwers with their projectiles, the flyers, the suckers and skeleton, the spike ball and the rock.
		using Zelk2::Actors::Environment::RollingRock;
		using Zelk2::Actors::Environment::SpikeBall;
		const std::vector<Entry> more = {
			{str(Monkey::Content::MetadataPaths[0]),
				{state(Monkey::Content::Walk), state(Monkey::Content::Stand), state(Monkey::Content::Recover), state(Monkey::Content::Stop),
					state(Monkey::Content::Throw), state(Monkey::Content::AfterThrow), state(Monkey::Content::BananaFlight),
					state(Monkey::Content::BananaSplat)},
				{Monkey::Content::ThrowSound, Monkey::Content::SplatSound}},
			{str(MadderHatter::Content::MetadataPaths[0]),
				{state(MadderHatter::Content::Walk), state(MadderHatter::Content::DebrisA), state(MadderHatter::Content::DebrisB),
					state(MadderHatter::Content::WindUp), state(MadderHatter::Content::Recoil), state(MadderHatter::Content::SpitFlight)},
				{MadderHatter::Content::SpitSound}},
			{str(Witch::Content::MetadataPaths[0]),
				{state(Witch::Content::Fly), state(Witch::Content::BulletFlight), state(Witch::Content::Die), state(Witch::Content::Cast)},
				{Witch::Content::MagicFire, Witch::Content::Laugh}},
			{str(Rapier::Content::MetadataPaths[0]),
				{state(Rapier::Content::Idle), state(Rapier::Content::LungeWindUp), state(Rapier::Content::Lunge), state(Rapier::Content::Withdraw),
					state(Rapier::Content::Turn)},
				{Rapier::Content::Attack, Rapier::Content::Noise, Rapier::Content::Die}},
			{str(Raven::Content::MetadataPaths[0]), {state(Raven::Content::Idle), state(Raven::Content::Dive), state(Raven::Content::Turn)},
				{Raven::Content::Attack}},
			{str(Sparks::Content::MetadataPaths[0]), {state(Sparks::Content::Idle)}, {}},
			{str(Skeleton::Content::MetadataPaths[0]), {state(Skeleton::Content::Walk), state(Skeleton::Content::Bone)}, {}},
			{str(Sucker::Content::MetadataPaths[0]), {state(Sucker::Content::Walk), state(Sucker::Content::Deflate)},
				{Sucker::Content::DeflateSound, Sucker::Content::Walk1, Sucker::Content::Walk2, Sucker::Content::Walk3}},
			{str(SuckerFloat::Content::MetadataPaths[0]), {state(SuckerFloat::Content::Float)}, {}},
			{str(SpikeBall::Content::MetadataPaths[0]), {state(SpikeBall::Content::Ball), state(SpikeBall::Content::Link)}, {}},
			{str(RollingRock::Content::MetadataPaths[0]), {state(RollingRock::Content::Idle)}, {RollingRock::Content::Hit}},
		};
		list.insert(list.end(), more.begin(), more.end());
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
		for (const Entry& entry : flyingAndShelledEntries()) {
			list.push_back(entry);
		}
		return merged(list);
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
			const bool special = (value >= 0x40000000u || std::find(entry.once.begin(), entry.once.end(), value) != entry.once.end());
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
