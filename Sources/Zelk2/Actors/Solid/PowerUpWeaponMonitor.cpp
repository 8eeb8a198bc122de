#include "Zelk2/Actors/Solid/PowerUpWeaponMonitor.h"

namespace Zelk2::Actors::Solid
{
	namespace
	{
		/** The power-up shown for each weapon (parameter byte 0); the others, TNT among them, show an empty monitor. */
		constexpr KindMetadata MetadataPaths[] = {
			{0, "Object/PowerUp/Blaster"},
			{1, "Object/PowerUp/Bouncer"},
			{2, "Object/PowerUp/Freezer"},
			{3, "Object/PowerUp/Seeker"},
			{4, "Object/PowerUp/RF"},
			{5, "Object/PowerUp/Toaster"},
			{7, "Object/PowerUp/Pepper"},
			{8, "Object/PowerUp/Electro"},
		};
		constexpr Haxel::Containers::StringView FallbackPath = "Object/PowerUp/Empty";
	}

	void PowerUpWeaponMonitor::Preload(const ActorActivationDetails& details)
	{
		PreloadKindMetadata(details, 0, MetadataPaths, FallbackPath);
	}
}
