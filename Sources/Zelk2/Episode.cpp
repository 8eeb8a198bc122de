/*
 * Moves episodes and releases what they own. After either move the source is left with empty
 * strings, position 0 and null images, so it can be destroyed or assigned again. The destructor
 * and the move operations are defined here because deleting a texture needs its full type, which
 * the header only declares.
 */
#include "Zelk2/Episode.h"

#include "Vorn/Graphics/Texture.h"

#include <utility>

namespace Zelk2
{
	Episode::Episode() = default;

	Episode::Episode(Episode&& other) noexcept
		: Name(std::move(other.Name)), DisplayName(std::move(other.DisplayName)), FirstLevel(std::move(other.FirstLevel)),
		  PreviousEpisode(std::move(other.PreviousEpisode)), NextEpisode(std::move(other.NextEpisode)), Position(other.Position),
		  TitleImage(std::move(other.TitleImage)), TitleImageLinear(std::move(other.TitleImageLinear))
	{
		other.Name = {};
		other.DisplayName = {};
		other.FirstLevel = {};
		other.PreviousEpisode = {};
		other.NextEpisode = {};
		other.Position = 0;
	}

	Episode& Episode::operator=(Episode&& other) noexcept
	{
		if (this != &other) {
			// Replacing the images first releases the textures held so far, the linear one before
			// the other, as the destructor does.
			TitleImageLinear = std::move(other.TitleImageLinear);
			TitleImage = std::move(other.TitleImage);
			Name = std::exchange(other.Name, {});
			DisplayName = std::exchange(other.DisplayName, {});
			FirstLevel = std::exchange(other.FirstLevel, {});
			PreviousEpisode = std::exchange(other.PreviousEpisode, {});
			NextEpisode = std::exchange(other.NextEpisode, {});
			Position = std::exchange(other.Position, 0);
		}
		return *this;
	}

	Episode::~Episode()
	{
		TitleImageLinear.reset();
		TitleImage.reset();
	}
}
