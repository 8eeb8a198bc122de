#include "Zelk2/Actors/Environment/Pole.h"

namespace Zelk2::Actors::Environment
{
	namespace
	{
		/** The look of each pole kind (parameter byte 0); other kinds have none. */
		constexpr KindMetadata MetadataPaths[] = {
			{0, "Pole/Carrotus"},
			{1, "Pole/Diamondus"},
			{2, "Pole/DiamondusTree"},
			{3, "Pole/Jungle"},
			{4, "Pole/Psych"},
		};
	}

	void Pole::Preload(const ActorActivationDetails& details)
	{
		PreloadKindMetadata(details, 0, MetadataPaths, {});
	}
}
