#pragma once

// What every boss's content writer shares: a palette-indexed sheet of full frames painted with one
// index (so that a drawn frame's colour tells which sheet it shows), and metadata whose animations
// either loop in a second or play once in the time a test gives, with the sounds the class plays.
// No test framework here.

#include "../../../Resources/Fixtures/MetadataWriter.h"
#include "../../../Resources/ImageFileTestSupport.h"

#include <Zelk2/AnimState.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace BossSheet
{
	using Writer = std::function<void(const std::string& path, const std::string& bytes)>;

	/** One sheet under "Animations": its frame size, hotspot and the palette index of every pixel. */
	struct Sheet
	{
		std::string path;
		std::uint32_t width;
		std::uint32_t height;
		std::uint16_t hotspotX;
		std::uint16_t hotspotY;
		std::uint8_t index;
	};

	/** An animation: the state it serves, the sheet, and whether it plays once (in `seconds`) or loops (in a second). */
	struct Shown
	{
		Zelk2::AnimState state;
		const Sheet* sheet;
		bool once;
		float seconds = 0.1f;
	};

	/** Two full frames of `sheet`. */
	inline ImageFileTesting::Aura aura(const Sheet& sheet)
	{
		ImageFileTesting::Aura a;
		a.frameWidth = sheet.width;
		a.frameHeight = sheet.height;
		a.columns = 2;
		a.rows = 1;
		a.frameCount = 2;
		a.hotspot[0] = sheet.hotspotX;
		a.hotspot[1] = sheet.hotspotY;
		a.pixels.assign(std::size_t(sheet.width) * 2 * sheet.height, sheet.index);
		return a;
	}

	inline void writeSheet(const Writer& write, const Sheet& sheet)
	{
		write("Animations/" + sheet.path, aura(sheet).bytes());
	}

	/** The metadata `path` with `shown`, `sounds` and, when not empty, the bounding box. */
	inline void writeMetadata(const Writer& write, const std::string& path, const std::vector<Shown>& shown, const std::vector<std::string>& sounds,
		const std::string& boundingBox = "")
	{
		Fixtures::MetadataFile file;
		if (!boundingBox.empty()) {
			file.boundingBox = boundingBox;
		}
		for (const Shown& entry : shown) {
			Fixtures::MetadataAnimation a;
			a.name = "State" + std::to_string(std::uint32_t(entry.state));
			a.path = Fixtures::MetadataWriter::Quote(entry.sheet->path);
			a.states = "[" + std::to_string(std::uint32_t(entry.state)) + "]";
			// The whole animation lasts 5 / rate seconds.
			a.frameRate = std::to_string(5.0 / double(entry.once ? entry.seconds : 1.0f));
			a.flags = (entry.once ? "1" : "0");
			file.animations.push_back(a);
		}
		for (const std::string& sound : sounds) {
			file.sounds.push_back({sound, "[\"Bosses/" + sound + ".wav\"]"});
		}
		write("Metadata/" + path + ".res", Fixtures::MetadataWriter::Write(file));
	}

	inline std::string str(Haxel::Containers::StringView view)
	{
		return std::string(view.data(), view.size());
	}

	/** The frames an animation of `seconds` lasts at 60 frames a second. */
	inline std::int32_t frames(float seconds)
	{
		return std::int32_t(seconds * 60.0f + 0.5f);
	}
}
