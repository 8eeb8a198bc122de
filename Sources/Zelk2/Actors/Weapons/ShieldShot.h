#pragma once

// What the three shield shots share: while a player wears a fire, water or lightning shield its
// Blaster fires one of them instead. They fly and break tiles like the Blaster's shot, but carry no
// upgrade, never bounce off ricochet tiles, and end on any wall with their explosion.

#include "Zelk2/Actors/Weapons/ProjectileShot.h"

namespace Zelk2::Actors::Weapons
{
	/**
		Not a class of its own for the type query: each shield shot answers its own id, the shot base's
		and the actor's.
	*/
	class ShieldShot : public ProjectileShot
	{
	public:
		/** What tells the three apart, given by each class. */
		struct Numbers
		{
			Haxel::Containers::StringView MetadataPath;
			AnimState Animation;
			float Time;
			std::int32_t Strength;
			std::int32_t PerishExplosion;
			/** The explosion only while time is left: a shot that runs out vanishes without one. */
			bool ExplodesOnlyInTime;
		};

		explicit ShieldShot(const Numbers& numbers);
		~ShieldShot() override;

		bool OnActivated(const ActorActivationDetails& details) override;
		bool OnPerish(ActorBase* collider) override;
		void OnUpdate(float timeMult) override;
		/** The Blaster's box. */
		void OnUpdateHitbox() override;
		/** Any wall ends it, a ricochet tile too. */
		void OnHitWall(float timeMult) override;

	protected:
		/** The flight of a frame; false when the shot's strength was spent on tiles and the update ends. */
		bool UpdateFlight(float timeMult);

	private:
		const Numbers& _numbers;
	};
}
