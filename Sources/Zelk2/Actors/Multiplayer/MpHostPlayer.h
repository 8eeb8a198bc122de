#pragma once

#include "Zelk2/Actors/Multiplayer/MpAuthoritativePlayer.h"

namespace Zelk2::Actors::Multiplayer
{
	/**
		A player of the server's own machine, steered by its local input like a single-player one. It
		holds one of the descriptors the network manager keeps for the local players; their peer stands
		for no connection, so no packet is ever addressed to it.
	*/
	class MpHostPlayer : public MpAuthoritativePlayer
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::MpHostPlayer, MpAuthoritativePlayer)

		MpHostPlayer();
		~MpHostPlayer() override;

		void OnUpdate(float timeMult) override;
		void OnWeaponFired() override;
		void SetCurrentWeapon(WeaponType weapon, std::int32_t reason) override;
	};
}
