#pragma once

#include "Shared/Containers/String.h"

#include <cstdint>
#include <memory>

namespace Vorn
{
	class Texture;
}

namespace Zelk2
{
	/**
		An episode: an ordered chain of levels with its place among the episodes and up to two title
		images, read from an ".qze" file of the "Episodes" folder. Movable, not copyable.
	*/
	class Episode
	{
	public:
		/** The file name without its extension; what other records call the episode by. */
		Haxel::Containers::String Name;
		/** Shown in menus. */
		Haxel::Containers::String DisplayName;
		/** The first level, without the episode prefix; ":custom-levels" marks the entry of the custom-level list. */
		Haxel::Containers::String FirstLevel;
		/** The episode to complete before this one is offered; empty when none. */
		Haxel::Containers::String PreviousEpisode;
		/** The episode that follows; empty when none. */
		Haxel::Containers::String NextEpisode;
		/** Episode lists are ordered by ascending position. */
		std::uint16_t Position = 0;
		/** The first title image (nearest filtering), or null. */
		std::unique_ptr<Vorn::Texture> TitleImage;
		/** The second title image (linear filtering), or null. */
		std::unique_ptr<Vorn::Texture> TitleImageLinear;

		Episode();
		/** Leaves `other` with empty strings and no textures. */
		Episode(Episode&& other) noexcept;
		Episode& operator=(Episode&& other) noexcept;
		/** Releases the second image, then the first, then the strings. */
		~Episode();

		Episode(const Episode&) = delete;
		Episode& operator=(const Episode&) = delete;
	};

	/** The pixels of one title image of an episode file, four bytes each; no pixels when the file has no image there. */
	struct EpisodeTitleImage
	{
		std::int32_t Width = 0;
		std::int32_t Height = 0;
		std::unique_ptr<std::uint8_t[]> Pixels;
	};
}
