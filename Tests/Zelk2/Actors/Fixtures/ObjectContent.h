#pragma once

// The content of the solid objects, containers, springs and poles for their tests and the headless
// run: sprite sheets with full masks and metadata at the paths the classes request, with the
// animation states and sounds they show and play. Boxes and containers are 32 × 32 with a 30 × 30
// hitbox; a spring is 20 × 8; a pole is 8 × 96, its hotspot at the foot. No test framework here.

#include "../../Resources/Fixtures/MetadataWriter.h"
#include "../../Resources/ImageFileTestSupport.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ObjectContent
{
	using Writer = std::function<void(const std::string& path, const std::string& bytes)>;

	/** The crate's break transition and the container debris states. */
	inline constexpr std::int32_t BreakTransition = 0x4000000F;

	inline std::string states(const std::vector<std::int32_t>& list)
	{
		std::string text = "[";
		for (std::size_t i = 0; i < list.size(); i++) {
			text += (i > 0 ? ", " : "") + std::to_string(list[i]);
		}
		return text + "]";
	}

	/** A palette-indexed sheet of `frames` full frames. */
	inline ImageFileTesting::Aura fullSheet(std::uint32_t width, std::uint32_t height, std::uint8_t frames, std::uint16_t hotspotX, std::uint16_t hotspotY)
	{
		ImageFileTesting::Aura aura;
		aura.frameWidth = width;
		aura.frameHeight = height;
		aura.columns = frames;
		aura.rows = 1;
		aura.frameCount = frames;
		aura.hotspot[0] = hotspotX;
		aura.hotspot[1] = hotspotY;
		aura.pixels.assign(std::size_t(width) * frames * height, 5);
		return aura;
	}

	/** An animation of `sheet` for `state`, `seconds` long, playing once or looping. */
	inline Fixtures::MetadataAnimation animation(const std::string& sheet, std::int32_t state, float seconds = 1.0f, bool once = false)
	{
		Fixtures::MetadataAnimation a;
		a.name = "State" + std::to_string(state);
		a.path = Fixtures::MetadataWriter::Quote(sheet);
		a.states = states({state});
		a.frameRate = std::to_string(5.0 / double(seconds));
		a.flags = (once ? "1" : "0");
		return a;
	}

	inline std::string sounds(const std::string& name)
	{
		return "[\"Objects/" + name + ".wav\"]";
	}

	/** The metadata of `path` showing `stateList` of `sheet`, with `soundNames`. */
	inline void writeMetadata(const Writer& write, const std::string& path, const std::string& sheet, const std::vector<std::int32_t>& stateList,
		const std::vector<std::string>& soundNames, const std::string& boundingBox = "")
	{
		Fixtures::MetadataFile file;
		if (!boundingBox.empty()) {
			file.boundingBox = boundingBox;
		}
		for (std::int32_t state : stateList) {
			// The break transition plays once in a quarter of a second; everything else loops.
			const bool once = (state == BreakTransition || (state & 0x200) != 0);
			file.animations.push_back(animation(sheet, state, once ? 0.25f : 1.0f, once));
		}
		for (const std::string& name : soundNames) {
			file.sounds.push_back({name, sounds(name)});
		}
		write("Metadata/" + path + ".res", Fixtures::MetadataWriter::Write(file));
	}

	/** Every spring state: the three kinds of the three directions, with their bounces. */
	inline std::vector<std::int32_t> springStates()
	{
		std::vector<std::int32_t> list;
		for (std::int32_t base : {0x0000, 0x1000, 0x2000}) {
			for (std::int32_t kind = 1; kind <= 3; kind++) {
				list.push_back(base | kind * 1024);
				list.push_back(base | kind * 1024 | 0x200);
			}
		}
		return list;
	}

	/** Writes everything under "Animations/Objects" and "Metadata". */
	inline void Write(const Writer& write)
	{
		write("Animations/Objects/Box.aura", fullSheet(32, 32, 2, 16, 16).bytes());
		write("Animations/Objects/Spring.aura", fullSheet(20, 8, 2, 10, 0).bytes());
		write("Animations/Objects/Pole.aura", fullSheet(8, 96, 1, 4, 95).bytes());

		const std::vector<std::int32_t> containerStates = {0, 1, 2, 3, 4, BreakTransition};
		for (const char* path : {"Object/PushBoxRock", "Object/PushBoxCrate"}) {
			writeMetadata(write, path, "Objects/Box.aura", {0}, {}, "[30, 30]");
		}
		for (const char* path : {"Object/Crate/Generic", "Object/BarrelContainer", "Object/TriggerCrate", "Object/Crate/AmmoBouncer",
				 "Object/Crate/AmmoSeeker"}) {
			writeMetadata(write, path, "Objects/Box.aura", containerStates, {"Break"}, "[30, 30]");
		}
		writeMetadata(write, "Object/Spring", "Objects/Spring.aura", springStates(), {"Vertical", "VerticalReversed", "Horizontal"});
		for (const char* path : {"Pole/Carrotus", "Pole/Diamondus", "Pole/DiamondusTree", "Pole/Jungle", "Pole/Psych"}) {
			writeMetadata(write, path, "Objects/Pole.aura", {0}, {"FallStart", "FallEnd"}, "[8, 94]");
		}
	}
}
