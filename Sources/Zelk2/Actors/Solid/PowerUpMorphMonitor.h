#pragma once

// The morph monitor (event type 126): broken open by a player's shot, a player's charge or a player
// in a damaging state, it turns that player into another character: kind 0 swaps Zelk and Brix, kind
// 1 goes round Zelk, Brix and Ivra. The bird kind (2) and any other give nothing and never break.

#include "Zelk2/Actors/PlayerType.h"
#include "Zelk2/Actors/Solid/PowerUpMonitor.h"
#include "Zelk2/Actors/Solid/SolidObjectBase.h"

#include <cstdint>

namespace Zelk2::Actors::Solid
{
	/** Made by the spawner with the kind in parameter byte 0. Main thread. */
	class PowerUpMorphMonitor : public SolidObjectBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::PowerUpMorphMonitor, SolidObjectBase)

		/** What the monitor shows, named once. */
		struct Content
		{
			static constexpr KindMetadata MetadataPaths[] = {
				{0, "Object/PowerUp/Swap2"},
				{1, "Object/PowerUp/Swap3"},
				{2, "Object/PowerUp/Bird"},
			};
			static constexpr Haxel::Containers::StringView FallbackPath = "Object/PowerUp/Empty";
			static constexpr AnimState Standing = AnimState(0);
			static constexpr ContentState States[] = {{"Standing", Standing}};
			static constexpr Haxel::Containers::StringView Sounds[] = {PowerUpMonitor::BreakSound};
			static constexpr ContentTable Table{
				.Owner = "PowerUpMorphMonitor", .MetadataPaths = {&FallbackPath, 1}, .KindPaths = MetadataPaths, .States = States, .Sounds = Sounds};
		};

		PowerUpMorphMonitor();
		~PowerUpMorphMonitor() override;

		/** Requests the look of the kind in parameter byte 0. */
		static void Preload(const ActorActivationDetails& details);
		/** The character a player of `type` becomes by a monitor of `kind`; None for a kind that gives nothing. */
		static PlayerType TargetOf(std::int32_t kind, PlayerType type) noexcept;

		bool OnHandleCollision(ActorBase* other) override;
		/** In Reforged gameplay for every attacker, in Legacy gameplay for a charge only. */
		bool IsWeaponTarget(ActorBase* attacker) override;
		/** Also requests the character every player of the level would become. */
		bool OnActivated(const ActorActivationDetails& details) override;
		/** Bursts into pieces. */
		bool OnPerish(ActorBase* collider) override;
		void OnUpdateHitbox() override;

		std::int32_t _kind;

	private:
		/** The change of character, or Zelk when that one is refused; then the monitor breaks. */
		void GiveReward(Player& player);
	};
}
