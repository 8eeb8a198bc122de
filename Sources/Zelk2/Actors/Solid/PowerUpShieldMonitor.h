#pragma once

// The shield monitor (event type 127): broken open by a player's shot, a player's charge or a player
// in a damaging state, it gives that player its shield for 1800 frames; a player who refuses the
// shield leaves the monitor standing.

#include "Zelk2/Actors/Solid/PowerUpMonitor.h"
#include "Zelk2/Actors/Solid/SolidObjectBase.h"

#include <cstdint>

namespace Zelk2::Actors::Solid
{
	/** Made by the spawner with the shield in parameter byte 0. Main thread. */
	class PowerUpShieldMonitor : public SolidObjectBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::PowerUpShieldMonitor, SolidObjectBase)

		/** What the monitor shows, named once, and the shots of the shields a player may then fire. */
		struct Content
		{
			static constexpr KindMetadata MetadataPaths[] = {
				{1, "Object/PowerUp/ShieldFire"},
				{2, "Object/PowerUp/ShieldWater"},
				{3, "Object/PowerUp/ShieldLightning"},
				{4, "Object/PowerUp/ShieldLaser"},
			};
			static constexpr Haxel::Containers::StringView FallbackPath = "Object/PowerUp/Empty";
			static constexpr KindMetadata ShieldShotPaths[] = {
				{1, "Weapon/ShieldFire"},
				{2, "Weapon/ShieldWater"},
				{3, "Weapon/ShieldLightning"},
			};
			static constexpr AnimState Standing = AnimState(0);
			static constexpr ContentState States[] = {{"Standing", Standing}};
			static constexpr Haxel::Containers::StringView Sounds[] = {PowerUpMonitor::BreakSound};
			/** The shield shots are their own classes' files: only the monitor's own looks are its table's. */
			static constexpr ContentTable Table{
				.Owner = "PowerUpShieldMonitor", .MetadataPaths = {&FallbackPath, 1}, .KindPaths = MetadataPaths, .States = States, .Sounds = Sounds};
		};
		/** Frames of shield a monitor gives. */
		static constexpr float ShieldFrames = 1800.0f;

		PowerUpShieldMonitor();
		~PowerUpShieldMonitor() override;

		/** Requests the look of the shield in parameter byte 0 and the shots of that shield. */
		static void Preload(const ActorActivationDetails& details);

		bool OnHandleCollision(ActorBase* other) override;
		/** In Reforged gameplay for every attacker, in Legacy gameplay for a charge only. */
		bool IsWeaponTarget(ActorBase* attacker) override;
		bool OnActivated(const ActorActivationDetails& details) override;
		/** Bursts into pieces. */
		bool OnPerish(ActorBase* collider) override;
		void OnUpdateHitbox() override;

		/** The shield (a ShieldType value, any event byte). */
		std::uint8_t _kind;

	private:
		/** The shield; only when the player takes it does the monitor break. */
		void GiveReward(Player& player);
	};
}
