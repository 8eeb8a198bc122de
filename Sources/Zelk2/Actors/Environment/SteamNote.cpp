#include "Zelk2/Actors/Environment/SteamNote.h"

namespace Zelk2::Actors::Environment
{
	namespace
	{
		constexpr Haxel::Containers::StringView MetadataPaths[] = {"Object/SteamNote"};
	}

	void SteamNote::Preload(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		PreloadMetadataPaths(MetadataPaths);
	}
}
