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
	class MpLevelHandler;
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

		/** Applies a carry-over the descriptor holds (a player made again keeps what it had). */
		bool OnActivated(const ActorActivationDetails& details) override;
		/** Only where the server allows it and the local preference is on. */
		bool IsLedgeClimbEnabled() override;
		/**
			The server's own players and a client's own one follow another player: Fire or Right the next,
			Left the previous, Run back to the free camera, which moves as a single player's spectator does.
		*/
		void UpdateSpectator(float timeMult) override;

		/** The owning participant's descriptor; set by the creator, kept as long as the player lives. */
		std::shared_ptr<Zelk2::Multiplayer::PeerDescriptor> _peerDescriptor;
		/** Set for something the clients must play once (a respawn's flash); the server's next actor update carries it and clears it. */
		bool _oneShotUpdate = false;
		/** The light list the server's actor updates last carried for this player; sent again only when it changes. */
		Haxel::Containers::SmallVector<std::uint8_t, 0> _lastSentLights;
		/** Set while the player takes a weapon change the server ordered, which its client does not report back. */
		bool _weaponChangeFromServer = false;

	protected:
		/** The multiplayer level the player is in; null in any other level, where it behaves as a single player. */
		Zelk2::Multiplayer::MpLevelHandler* GetMultiplayerLevel() const;
	};
}
