#pragma once

// The weapon monitor (event type 119): broken open by a player's shot, a player's charge or a player
// in a damaging state, it gives that player 25 shots of its weapon and the weapon's power-up.

#include "Zelk2/Actors/Solid/PowerUpMonitor.h"
#include "Zelk2/Actors/Solid/SolidObjectBase.h"

#include <cstdint>

namespace Zelk2::Actors::Solid
{
	/** Made by the spawner with the weapon in parameter byte 0. Main thread. */
	class PowerUpWeaponMonitor : public SolidObjectBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::PowerUpWeaponMonitor, SolidObjectBase)

		/** What the monitor shows, named once: the power-up of each weapon; the others, TNT among them, an empty monitor. */
		struct Content
		{
			static constexpr KindMetadata MetadataPaths[] = {
				{0, "Object/PowerUp/Blaster"},
				{1, "Object/PowerUp/Bouncer"},
				{2, "Object/PowerUp/Freezer"},
				{3, "Object/PowerUp/Seeker"},
				{4, "Object/PowerUp/RF"},
				{5, "Object/PowerUp/Toaster"},
				{7, "Object/PowerUp/Pepper"},
				{8, "Object/PowerUp/Electro"},
			};
			static constexpr Haxel::Containers::StringView FallbackPath = "Object/PowerUp/Empty";
			static constexpr AnimState Standing = AnimState(0);
			/** The Blaster's monitor shows the character's own Blaster: states 1 to 3 by player type. */
			static constexpr AnimState BlasterOfZelk = AnimState(1);
			/** The other characters' Blasters, which the code reaches from `BlasterOfZelk` by player type. */
			static constexpr AnimState BlasterOfBrix = AnimState(2);
			static constexpr AnimState BlasterOfIvra = AnimState(3);
			static constexpr ContentState States[] = {
				{"Standing", Standing}, {"BlasterOfZelk", BlasterOfZelk}, {"BlasterOfBrix", BlasterOfBrix}, {"BlasterOfIvra", BlasterOfIvra}};
			static constexpr Haxel::Containers::StringView Sounds[] = {PowerUpMonitor::BreakSound};
			static constexpr ContentTable Table{
				.Owner = "PowerUpWeaponMonitor", .MetadataPaths = {&FallbackPath, 1}, .KindPaths = MetadataPaths, .States = States, .Sounds = Sounds};
		};
		/** The shots a monitor gives. */
		static constexpr std::int16_t AmmoCount = 25;

		PowerUpWeaponMonitor();
		~PowerUpWeaponMonitor() override;

		/** Requests the look of the weapon in parameter byte 0. */
		static void Preload(const ActorActivationDetails& details);

		bool OnHandleCollision(ActorBase* other) override;
		/** In Reforged gameplay for every attacker, in Legacy gameplay for a charge only. */
		bool IsWeaponTarget(ActorBase* attacker) override;
		bool OnActivated(const ActorActivationDetails& details) override;
		/** Bursts into pieces. */
		bool OnPerish(ActorBase* collider) override;
		void OnUpdateHitbox() override;

		/** The weapon (a WeaponType value, any event byte). */
		std::uint8_t _kind;

	private:
		/** The ammunition and, for a weapon there is, its power-up; then the monitor breaks. */
		void GiveReward(Player& player);
	};
}
