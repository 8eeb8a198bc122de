// The server's side of bringing a peer into a running level: what it does when a peer is
// authenticated, and the records the joining client receives.

#include "Zelk2/Multiplayer/MpLevelHandler.h"

#include "Shared/IO/MemoryStream.h"
#include "Zelk2/Actors/LightEmitter.h"
#include "Zelk2/Multiplayer/NetworkManager.h"
#include "Zelk2/Multiplayer/PeerDescriptor.h"

namespace Zelk2::Multiplayer
{
	bool MpLevelHandler::OnPeerAuthenticated(const Peer& peer)
	{
		std::shared_ptr<PeerDescriptor> descriptor = (_networkManager != nullptr ? _networkManager->GetPeerDescriptor(peer) : nullptr);
		if (descriptor == nullptr) {
			return false;
		}
		descriptor->LevelState = PeerDescriptor::Authenticated;
		return true;
	}

	void MpLevelHandler::WriteRequiredAssets(Haxel::IO::MemoryStream& stream) const
	{
		static_cast<void>(stream);
	}

	void MpLevelHandler::WriteLoadLevel(Haxel::IO::MemoryStream& stream) const
	{
		static_cast<void>(stream);
	}

	void MpLevelHandler::WritePlayerCarryOver(Haxel::IO::MemoryStream& stream, const PlayerCarryOver& carryOver)
	{
		static_cast<void>(stream);
		static_cast<void>(carryOver);
	}

	void MpLevelHandler::WriteRemoteActorCreation(Haxel::IO::MemoryStream& stream, std::uint32_t actorId, Actors::ActorBase* actor)
	{
		static_cast<void>(stream);
		static_cast<void>(actorId);
		static_cast<void>(actor);
	}

	void MpLevelHandler::WriteLightEmitters(Haxel::IO::MemoryStream& buffer, Vorn::Vector2f origin, const Actors::LightEmitter* lights, std::uint32_t count)
	{
		static_cast<void>(buffer);
		static_cast<void>(origin);
		static_cast<void>(lights);
		static_cast<void>(count);
	}
}
