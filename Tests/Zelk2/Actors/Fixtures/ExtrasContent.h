#pragma once

// The content of the bird companion, the power-up monitors, the bird cage, the ice block, the pinball
// bumper and paddle and the ambient objects (sound, bubbles, moth, steam note), for their tests, the
// headless run and the program that draws them: palette-indexed sheets with full masks, each painted
// with a palette index of its own so that a drawn pixel tells what it belongs to, and metadata at the
// paths the classes name in their `Content` tables, with the states they show and the sounds they play.
// A bird is 16 × 16 (2 frames), a monitor, the cage, the ice block and the bumper 32 × 32, the paddle
// 48 × 16 with its hotspot 16 pixels from its left end, a bubble 8 × 8 (3 frames), the moth and the
// steam note 16 × 16. The bird's flight loops in half a second; transitions play once in a tenth. No
// test framework here.

#include "ObjectContent.h"

#include <Zelk2/Actors/Environment/AmbientBubbles.h>
#include <Zelk2/Actors/Environment/AmbientSound.h>
#include <Zelk2/Actors/Environment/Bird.h>
#include <Zelk2/Actors/Environment/IceBlock.h>
#include <Zelk2/Actors/Environment/Moth.h>
#include <Zelk2/Actors/Environment/PinballBumper.h>
#include <Zelk2/Actors/Environment/PinballPaddle.h>
#include <Zelk2/Actors/Environment/SteamNote.h>
#include <Zelk2/Actors/Solid/BirdCage.h>
#include <Zelk2/Actors/Solid/PowerUpMorphMonitor.h>
#include <Zelk2/Actors/Solid/PowerUpShieldMonitor.h>
#include <Zelk2/Actors/Solid/PowerUpWeaponMonitor.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ExtrasContent
{
	using Writer = ObjectContent::Writer;

	/** The palette index each sheet is painted with. */
	inline constexpr std::uint8_t BirdIndex = 90;
	inline constexpr std::uint8_t MonitorIndex = 60;
	inline constexpr std::uint8_t CageIndex = 64;
	inline constexpr std::uint8_t IceIndex = 70;
	inline constexpr std::uint8_t BumperIndex = 74;
	inline constexpr std::uint8_t PaddleIndex = 78;
	inline constexpr std::uint8_t BubbleIndex = 84;
	inline constexpr std::uint8_t MothIndex = 96;
	inline constexpr std::uint8_t NoteIndex = 100;

	inline constexpr std::int32_t PaddleWidth = 48;
	inline constexpr std::int32_t PaddleHotspotX = 16;
	/** The bird's flight loops in this many seconds. */
	inline constexpr float FlapSeconds = 0.5f;
	inline constexpr float TransitionSeconds = 0.1f;

	inline std::string str(Haxel::Containers::StringView text)
	{
		return std::string(text.data(), text.size());
	}

	/** A sheet of `frames` frames of `width` × `height`, all painted with `index`. */
	inline ImageFileTesting::Aura paintedSheet(std::uint32_t width, std::uint32_t height, std::uint8_t frames, std::uint16_t hotspotX,
		std::uint16_t hotspotY, std::uint8_t index)
	{
		ImageFileTesting::Aura aura = ObjectContent::fullSheet(width, height, frames, hotspotX, hotspotY);
		aura.pixels.assign(aura.pixels.size(), index);
		return aura;
	}

	/** An animation of `sheet` for `state`: looping over `seconds`, or played once. */
	inline Fixtures::MetadataAnimation animation(const std::string& sheet, std::uint32_t state, float seconds, bool once)
	{
		Fixtures::MetadataAnimation a = ObjectContent::animation(sheet, std::int32_t(state), seconds, once);
		a.states = "[" + std::to_string(state) + "]";
		return a;
	}

	inline void writeFile(const Writer& write, Haxel::Containers::StringView path, std::vector<Fixtures::MetadataAnimation> animations,
		const std::vector<Haxel::Containers::StringView>& sounds, const std::string& boundingBox = "")
	{
		Fixtures::MetadataFile file;
		if (!boundingBox.empty()) {
			file.boundingBox = boundingBox;
		}
		file.animations = std::move(animations);
		for (Haxel::Containers::StringView sound : sounds) {
			file.sounds.push_back({str(sound), ObjectContent::sounds(str(sound))});
		}
		write("Metadata/" + str(path) + ".res", Fixtures::MetadataWriter::Write(file));
	}

	/** Writes everything under "Animations/Extras" and "Metadata". */
	inline void Write(const Writer& write)
	{
		using namespace Zelk2::Actors;
		const std::string bird = "Extras/Bird.aura", monitor = "Extras/Monitor.aura", cage = "Extras/Cage.aura", ice = "Extras/Ice.aura",
						  bumper = "Extras/Bumper.aura", paddle = "Extras/Paddle.aura", bubble = "Extras/Bubble.aura", moth = "Extras/Moth.aura",
						  note = "Extras/Note.aura";
		write("Animations/" + bird, paintedSheet(16, 16, 2, 8, 8, BirdIndex).bytes());
		write("Animations/" + monitor, paintedSheet(32, 32, 1, 16, 16, MonitorIndex).bytes());
		write("Animations/" + cage, paintedSheet(32, 32, 1, 16, 16, CageIndex).bytes());
		write("Animations/" + ice, paintedSheet(32, 32, 1, 16, 16, IceIndex).bytes());
		write("Animations/" + bumper, paintedSheet(32, 32, 1, 16, 16, BumperIndex).bytes());
		write("Animations/" + paddle, paintedSheet(PaddleWidth, 16, 1, PaddleHotspotX, 8, PaddleIndex).bytes());
		write("Animations/" + bubble, paintedSheet(8, 8, 3, 4, 4, BubbleIndex).bytes());
		write("Animations/" + moth, paintedSheet(16, 16, 2, 8, 8, MothIndex).bytes());
		write("Animations/" + note, paintedSheet(16, 16, 2, 8, 8, NoteIndex).bytes());

		for (const KindMetadata& kind : Environment::Bird::Content::MetadataPaths) {
			writeFile(write, kind.Path,
				{animation(bird, std::uint32_t(Environment::Bird::Content::Flying), FlapSeconds, false),
					animation(bird, std::uint32_t(Environment::Bird::Content::Diving), FlapSeconds, false)},
				{Environment::Bird::Content::Fire, Environment::Bird::Content::Fly});
		}

		// The monitors have no bounding box: their box comes from the frame.
		const auto monitorStates = [&](std::uint32_t count) {
			std::vector<Fixtures::MetadataAnimation> states;
			for (std::uint32_t state = 0; state < count; state++) {
				states.push_back(animation(monitor, state, 1.0f, false));
			}
			return states;
		};
		std::vector<Haxel::Containers::StringView> monitorPaths = {Solid::PowerUpWeaponMonitor::Content::FallbackPath,
			Solid::PowerUpShieldMonitor::Content::FallbackPath, Solid::PowerUpMorphMonitor::Content::FallbackPath};
		for (const KindMetadata& kind : Solid::PowerUpWeaponMonitor::Content::MetadataPaths) {
			monitorPaths.push_back(kind.Path);
		}
		for (const KindMetadata& kind : Solid::PowerUpShieldMonitor::Content::MetadataPaths) {
			monitorPaths.push_back(kind.Path);
		}
		for (const KindMetadata& kind : Solid::PowerUpMorphMonitor::Content::MetadataPaths) {
			monitorPaths.push_back(kind.Path);
		}
		for (Haxel::Containers::StringView path : monitorPaths) {
			writeFile(write, path, monitorStates(4), {"Break"});
		}

		for (const KindMetadata& kind : Solid::BirdCage::Content::MetadataPaths) {
			writeFile(write, kind.Path,
				{animation(cage, std::uint32_t(Solid::BirdCage::Content::Closed), 1.0f, false),
					animation(cage, std::uint32_t(Solid::BirdCage::Content::Open), 1.0f, false)},
				{Solid::BirdCage::Content::Break});
		}

		writeFile(write, Environment::IceBlock::Content::MetadataPaths[0], {animation(ice, std::uint32_t(Environment::IceBlock::Content::Block), 1.0f, false)},
			{}, "[30, 30]");

		{
			std::vector<Fixtures::MetadataAnimation> states;
			// The lit looks play once.
			for (const ContentState& look : Environment::PinballBumper::Content::States) {
				const bool lit = (std::uint32_t(look.State) & Environment::PinballBumper::Content::HitBit) != 0;
				states.push_back(animation(bumper, std::uint32_t(look.State), lit ? TransitionSeconds : 1.0f, lit));
			}
			writeFile(write, Environment::PinballBumper::Content::MetadataPaths[0], std::move(states), {Environment::PinballBumper::Content::Hit});
		}
		writeFile(write, Environment::PinballPaddle::Content::MetadataPaths[0],
			{animation(paddle, std::uint32_t(Environment::PinballPaddle::Content::Resting), 1.0f, false),
				animation(paddle, std::uint32_t(Environment::PinballPaddle::Content::Flip), TransitionSeconds, true)},
			{Environment::PinballPaddle::Content::Hit});

		writeFile(write, Environment::AmbientSound::Content::MetadataPaths[0], {},
			std::vector<Haxel::Containers::StringView>(std::begin(Environment::AmbientSound::Content::Sounds),
				std::end(Environment::AmbientSound::Content::Sounds)));
		writeFile(write, Environment::AmbientBubbles::Content::MetadataPaths[0],
			{animation(bubble, std::uint32_t(Environment::AmbientBubbles::Content::Bubble), 1.0f, false)}, {});
		{
			std::vector<Fixtures::MetadataAnimation> looks;
			for (const ContentState& look : Environment::Moth::Content::States) {
				looks.push_back(animation(moth, std::uint32_t(look.State), 0.5f, false));
			}
			writeFile(write, Environment::Moth::Content::MetadataPaths[0], std::move(looks), {}, "[12, 12]");
		}
		writeFile(write, Environment::SteamNote::Content::MetadataPaths[0],
			{animation(note, std::uint32_t(Environment::SteamNote::Content::Puff), 0.2f, true)}, {Environment::SteamNote::Content::Appear});
	}
}
