#pragma once

// Every player actor of a multiplayer level: the character tied to the descriptor of the participant
// that owns it. Its kinds say where the player lives and who steers it: the server's own
// (MpHostPlayer) and remote participants' (MpPeerPlayer) players derive MpAuthoritativePlayer, which
// decides everything about them; a client's own player is an MpClientPlayer.

#include "Shared/Containers/SmallVector.h"
#include "Zelk2/Actors/Player/Player.h"

#include <memory>

namespace Zelk2::Multiplayer
{
	struct PeerDescriptor;
}

namespace Zelk2::Actors::Multiplayer
{
	class MpPlayer : public Player
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::MpPlayer, Player)

		MpPlayer();
		~MpPlayer() override;

		/**
			The player behind `actor`: the actor itself when it is a multiplayer player; the owner of a shot
			or of a TNT charge when that owner is one; null otherwise and for null.
		*/
		static MpPlayer* FromActor(ActorBase* actor);

		/** A copy of the owning participant's descriptor; may be empty. */
		std::shared_ptr<Zelk2::Multiplayer::PeerDescriptor> GetPeerDescriptor() const;

		bool OnActivated(const ActorActivationDetails& details) override;
		bool IsLedgeClimbEnabled() override;
		void UpdateSpectator(float timeMult) override;

		/** The owning participant's descriptor; set by the creator, kept as long as the player lives. */
		std::shared_ptr<Zelk2::Multiplayer::PeerDescriptor> _peerDescriptor;
		/** Set for something the clients must play once (a respawn's flash); the server's next actor update carries it and clears it. */
		bool _oneShotUpdate = false;
		/** The light list the server's actor updates last carried for this player; sent again only when it changes. */
		Haxel::Containers::SmallVector<std::uint8_t, 0> _lastSentLights;
		/** Set while the player takes a weapon change the server ordered, which its client does not report back. */
		bool _weaponChangeFromServer = false;
	};
}
