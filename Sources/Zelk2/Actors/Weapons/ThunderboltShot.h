#pragma once

// The Thunderbolt's beam in its least form: what the Thunderbolt's fire function makes and gives it
// (its id, its weapon, its activation, its far end and its box along the beam); following the gun,
// burning tiles, its lights and sparks come with its own work.

#include "Zelk2/Actors/Weapons/ShotBase.h"

#include "Vorn/Primitives/Vector2.h"

#include <cstdint>

namespace Zelk2::Actors::Weapons
{
	class ThunderboltShot : public ShotBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::ThunderboltShot, ShotBase)

		/** The class's metadata and animation states, named once; the beam's sounds are the player's. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPath = "Weapon/Thunderbolt";
			/** Two looks chosen at random; each has its opening variant 3 states higher for a burst's first beam. */
			static constexpr AnimState First = AnimState(0);
			static constexpr AnimState Second = AnimState(1);
			static constexpr std::uint32_t OpeningOffset = 3;
		};
		/** The beam's length from the gun. */
		static constexpr float Length = 140.0f;

		/** Requests the metadata the class uses. */
		static void Preload();

		bool OnActivated(const ActorActivationDetails& details) override;
		/** The box along the beam, from the gun to the far end, 10 pixels wider on every side; unchanged before the far end is set. */
		void OnUpdateHitbox() override;
		WeaponType GetWeaponType() override;

		/** The far end of the beam; (0, 0) until the fire function sets it. */
		Vorn::Vector2f _endPoint;
		/** The render layer at activation, which the beam sinks from. */
		std::uint16_t _baseLayer = 0;
		/** The owner looked up when the beam was fired. */
		bool _firedLookingUp = false;
		/** The owner was not in its firing pose yet: the first beam of a burst. */
		bool _isFirstBeam = false;
	};
}
