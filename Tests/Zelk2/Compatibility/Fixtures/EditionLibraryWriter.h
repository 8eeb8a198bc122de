#pragma once

// A legacy animation library of one edition in which every position the edition's animation and
// sample tables name holds something of its own: each animation its own frame count, rate, hot spot
// and a pixel pattern (every pixel the look's index), each sample its own bytes. The library has the
// edition's shape, so that the conversion tells the edition from it (the base game's 109 sets, the
// demo cut short after 45, the quiet archive's and the yule annals' 118 told apart by set 65, the
// winter lark's 112). Tests look up what a converted sheet must hold with `LookOf`, or give a look of
// their own instead (one a level's actors stand on).

#include "AnimLibraryWriter.h"

#include <Zelk2/Compatibility/AnimSetMapping.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace Fixtures
{
	/** What the writer gives the animation named `name` ("Category/name"). */
	struct SheetLook
	{
		std::int32_t frameCount;
		std::uint16_t frameRate;
		std::int16_t hotspotX;
		std::int16_t hotspotY;
		/** Every pixel of every frame. */
		std::uint8_t index;
		std::int16_t width;
		std::int16_t height;
	};

	inline std::uint32_t NameHash(const std::string& name)
	{
		std::uint32_t hash = 2166136261u;
		for (char c : name) {
			hash = (hash ^ std::uint8_t(c)) * 16777619u;
		}
		return hash;
	}

	inline SheetLook LookOf(const std::string& name)
	{
		const std::uint32_t hash = NameHash(name);
		return SheetLook{std::int32_t(2 + hash % 4), std::uint16_t(4 + (hash >> 4) % 17), std::int16_t(-4 - std::int32_t((hash >> 8) % 4)),
			std::int16_t(-6 - std::int32_t((hash >> 12) % 4)), std::uint8_t(1 + (hash >> 16) % 250), std::int16_t(8 + (hash >> 20) % 3 * 2),
			std::int16_t(10 + (hash >> 24) % 3 * 2)};
	}

	/** How many sets the edition's library holds: its header's size tells the edition. */
	inline std::size_t EditionSetCount(Zelk2::Compatibility::ZT2Version edition)
	{
		using Zelk2::Compatibility::ZT2Version;
		return (edition == ZT2Version::QuietArchive || edition == ZT2Version::YuleAnnals ? 118 : edition == ZT2Version::WinterLark ? 112 : 109);
	}

	/**
		The conversion's names of every position it fills, from the edition's own tables. A position
		in a set beyond the edition's library (the winter lark's tables name samples in a 113th set of
		a 112-set library) is one no library of that edition holds, so none is filled there.
	*/
	inline std::map<std::uint32_t, std::string> EditionNames(Zelk2::Compatibility::ZT2Version edition, bool samples)
	{
		using Zelk2::Compatibility::AnimSetMapping;
		const AnimSetMapping mapping = (samples ? AnimSetMapping::CreateForSamples(edition) : AnimSetMapping::CreateForAnimations(edition));
		const std::size_t sets = EditionSetCount(edition);
		std::map<std::uint32_t, std::string> names;
		for (const auto& pair : mapping) {
			if (!pair.second.Name.empty() && (pair.first >> 16) < sets) {
				names[pair.first] = std::string(pair.second.Category.data(), pair.second.Category.size()) + "/" +
									std::string(pair.second.Name.data(), pair.second.Name.size());
			}
		}
		return names;
	}

	inline LibraryAnimation AnimationOf(const SheetLook& look)
	{
		LibraryAnimation animation;
		animation.frameRate = look.frameRate;
		for (std::int32_t f = 0; f < look.frameCount; f++) {
			LibraryFrame frame;
			frame.sizeX = look.width;
			frame.sizeY = look.height;
			frame.hotspotX = look.hotspotX;
			frame.hotspotY = look.hotspotY;
			for (std::int16_t y = 0; y < look.height; y++) {
				frame.codes += char(0x80 | look.width);
				frame.codes += std::string(std::size_t(look.width), char(look.index));
				frame.codes += char(0x80);
			}
			animation.frames.push_back(frame);
		}
		return animation;
	}

	/** `look` gives each animation, by its name, what it holds (`LookOf` unless a test needs another, say one a level's actors stand on). */
	inline AnimLibrary EditionLibrary(Zelk2::Compatibility::ZT2Version edition, SheetLook (*look)(const std::string& name) = LookOf)
	{
		using Zelk2::Compatibility::ZT2Version;
		const bool demo = (edition & ZT2Version::SharewareDemo) != ZT2Version::Unknown;
		AnimLibrary library = AnimLibraryWriter::Empty(EditionSetCount(edition));
		for (const auto& [key, name] : EditionNames(edition, false)) {
			LibrarySet& set = library.sets[key >> 16];
			const std::size_t index = key & 0xFFFF;
			if (set.animations.size() <= index) {
				set.animations.resize(index + 1);
			}
			set.animations[index] = AnimationOf(look(name));
		}
		for (const auto& [key, name] : EditionNames(edition, true)) {
			LibrarySet& set = library.sets[key >> 16];
			const std::size_t index = key & 0xFFFF;
			if (set.samples.size() <= index) {
				set.samples.resize(index + 1);
			}
			set.samples[index].data = "sample " + name;
		}
		// The quiet archive keeps at most five animations in set 65, the yule annals six.
		if (edition == ZT2Version::YuleAnnals && library.sets[65].animations.size() < 6) {
			library.sets[65].animations.resize(6);
		}
		if (demo) {
			library.writtenSets = 45;
		}
		return library;
	}
}
