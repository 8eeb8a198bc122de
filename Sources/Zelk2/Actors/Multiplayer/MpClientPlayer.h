#pragma once

// A client's own player: moved by local input and colliding locally, while the server decides what
// happens to it: it fires no shot, spends no ammunition and takes no damage by itself; those come as
// packets. A warp the server orders leaves in place, and the player appears when the new position
// comes in a packet of its own.

#include "Zelk2/Actors/Multiplayer/MpPlayer.h"

namespace Zelk2::Actors::Multiplayer
{
	class MpClientPlayer : public MpPlayer
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::MpClientPlayer, MpPlayer)

		MpClientPlayer();
		~MpClientPlayer() override;

		/** The client player that `actor` is; null for any other actor and for null. */
		static MpClientPlayer* FromActor(ActorBase* actor);

		bool OnActivated(const ActorActivationDetails& details) override;
		bool OnPerish(ActorBase* collider) override;
		void OnUpdate(float timeMult) override;
		bool Respawn(const Vorn::Vector2f& pos) override;
		void OnWaterSplash(const Vorn::Vector2f& pos, bool small) override;
		bool FireWeapon(WeaponType weapon) override;
		void SetCurrentWeapon(WeaponType weapon, std::int32_t reason) override;

		/**
			The server's copy of this player warped: the departure runs here without moving, and the player
			stays hidden at its end until the new position comes.
		*/
		void BeginWarpIn();
		/**
			The new position of a warp came and the player stands there already: it appears, and the level
			hears of the warp (`previous`: where it stood before). False, doing nothing, when no warp was
			pending.
		*/
		bool CompleteWarpIn(const Vorn::Vector2f& previous);

		/** Set by BeginWarpIn() until the new position comes. */
		bool _warpPending;
		/** The server ordered a respawn while the player still lived: the level's death handling uses it. */
		bool _pendingRespawn = false;
		Vorn::Vector2f _pendingRespawnPosition;
	};
}
