// Reads arbitrary bytes as the payload of a level packet: the first byte says who sent it (0 a client,
// 1 the server; MultiplayerTesting::PacketDirection), the second is the packet type, the rest the
// payload, read into the type's record. Any crash, sanitizer report, hang or runaway allocation is a
// fault of the reader; so is a text or block outside the payload, a list longer than its bytes could
// hold, or a payload read as whole whose fields break a bound of the layout.

#include "Zelk2/Multiplayer/Fixtures/LevelPacketSeeds.h"

#include <Zelk2/Multiplayer/LevelPackets.h>
#include <Zelk2/Multiplayer/ProtocolTables.h>

#include "Support/FuzzSupport.h"

#include <cstddef>
#include <cstdint>

using Haxel::Containers::ArrayView;
using Haxel::Containers::StringView;
using MultiplayerTesting::PacketDirection;
using Zelk2::Multiplayer::ClientPacketType;
using Zelk2::Multiplayer::PacketReadResult;
using Zelk2::Multiplayer::ServerPacketType;

namespace LevelPackets = Zelk2::Multiplayer::LevelPackets;

namespace
{
	// The part of the current input after its first two bytes. The entry point sets it before
	// dispatching, and both the reads and the checks below use it, so it must stay unchanged until
	// the packet's views have been checked. It owns nothing: the bytes belong to the fuzzing
	// engine and last only for the current call.
	ArrayView<const std::uint8_t> payload;

	// Compares addresses, so it catches a view that points at a copy or past the end even where
	// the memory happens to be readable. With a 10-byte payload, a block of 6 bytes at offset 4
	// ends exactly at the end and passes, while one of 7 fails. An empty view passes whatever its
	// pointer is, null included, since a field that was never filled has nothing to point at.
	void requireInside(const void* data, std::size_t size)
	{
		const auto* first = static_cast<const std::uint8_t*>(data);
		Fuzzing::Require(size == 0 || (first >= payload.data() && first + size <= payload.data() + payload.size()));
	}

	/** A text inside the payload, and within `bound` when the payload was read whole. */
	void requireText(StringView text, std::uint32_t bound, PacketReadResult result)
	{
		// Checked whatever the result, so a packet that was refused halfway may not leave a stray
		// view behind either.
		requireInside(text.data(), text.size());
		// The bound is inclusive, and it is waived when the read did not succeed, because a
		// refused packet may still hold the overlong text that caused the refusal.
		Fuzzing::Require(result != PacketReadResult::Read || text.size() <= bound);
	}

	// For texts that have no length limit of their own here. The comparison in requireText then
	// passes for any text that fits in the payload, and the payload itself remains the only limit.
	constexpr std::uint32_t Unbounded = 0xFFFFFFFFu;

	// The record's type alone selects the layout to read. The packet type byte is not part of the
	// payload, so the caller's switch has to pair each type with the right record.
	template<class T>
	PacketReadResult readInto(T& packet)
	{
		return LevelPackets::ReadPacket(payload, packet);
	}

	// Each case reads into a fresh record, so nothing carries over between packets. Records with
	// texts, blocks or lists have those checked after the read; for the others the read itself is
	// the test and the result is dropped.
	void readClientPacket(ClientPacketType type)
	{
		switch (type) {
			case ClientPacketType::Rpc: {
				LevelPackets::Rpc packet;
				static_cast<void>(readInto(packet));
				// The result is not needed: the block has to lie inside the payload even if the
				// read failed.
				requireInside(packet.Data.data(), packet.Data.size());
				break;
			}
			case ClientPacketType::ChatMessage: {
				LevelPackets::Client::ChatMessage packet;
				const PacketReadResult result = readInto(packet);
				requireText(packet.Message, Unbounded, result);
				break;
			}
			case ClientPacketType::ValidateAssetsResponse: {
				LevelPackets::Client::ValidateAssetsResponse packet;
				const PacketReadResult result = readInto(packet);
				// Every answer has to account for at least 7 payload bytes, so a 20-byte payload
				// allows 2 entries (14 bytes) but not 3 (21). This holds for failed reads too,
				// which keeps a large count in a short packet from growing the list.
				Fuzzing::Require(packet.Assets.size() * 7 <= payload.size());
				for (const LevelPackets::Client::AssetAnswer& asset : packet.Assets) {
					requireText(asset.Path, LevelPackets::MaxAssetPathLength, result);
				}
				break;
			}
			// The braces give every record its own scope. Without them the repeated name p would
			// clash between the cases of this switch.
			case ClientPacketType::LevelReady: { LevelPackets::Client::LevelReady p; static_cast<void>(readInto(p)); break; }
			case ClientPacketType::PlayerReady: { LevelPackets::Client::PlayerReady p; static_cast<void>(readInto(p)); break; }
			case ClientPacketType::PlayerUpdate: { LevelPackets::Client::PlayerUpdate p; static_cast<void>(readInto(p)); break; }
			case ClientPacketType::PlayerKeyPress: { LevelPackets::Client::PlayerKeyPress p; static_cast<void>(readInto(p)); break; }
			case ClientPacketType::PlayerChangeWeapon: { LevelPackets::Client::PlayerChangeWeapon p; static_cast<void>(readInto(p)); break; }
			case ClientPacketType::PlayerSpectateRequest: { LevelPackets::Client::PlayerSpectateRequest p; static_cast<void>(readInto(p)); break; }
			case ClientPacketType::PlayerAckWarped: { LevelPackets::Client::PlayerAckWarped p; static_cast<void>(readInto(p)); break; }
			case ClientPacketType::PlayerChangeCharacter: { LevelPackets::Client::PlayerChangeCharacter p; static_cast<void>(readInto(p)); break; }
			case ClientPacketType::PlayerChangeTeamRequest: { LevelPackets::Client::PlayerChangeTeamRequest p; static_cast<void>(readInto(p)); break; }
			// The type comes from an arbitrary byte, so it may match no enumerator at all. Such
			// values, and types without a case here, are passed over without a read.
			default: break;
		}
	}

	void readServerPacket(ServerPacketType type)
	{
		switch (type) {
			case ServerPacketType::Rpc: {
				LevelPackets::Rpc packet;
				static_cast<void>(readInto(packet));
				requireInside(packet.Data.data(), packet.Data.size());
				break;
			}
			case ServerPacketType::ValidateAssets: {
				LevelPackets::Server::ValidateAssets packet;
				const PacketReadResult result = readInto(packet);
				// The same kind of limit as for the answers, with at least 2 bytes per request: a
				// 9-byte payload allows 4 entries.
				Fuzzing::Require(packet.Assets.size() * 2 <= payload.size());
				for (const LevelPackets::Server::AssetRequest& asset : packet.Assets) {
					requireText(asset.Path, Unbounded, result);
				}
				break;
			}
			case ServerPacketType::StreamAsset: {
				LevelPackets::Server::StreamAsset packet;
				const PacketReadResult result = readInto(packet);
				requireText(packet.Path, Unbounded, result);
				// A chunk has no size limit of its own, only the requirement that it lies inside
				// the payload.
				requireInside(packet.Chunk.data(), packet.Chunk.size());
				break;
			}
			case ServerPacketType::LoadLevel: {
				LevelPackets::Server::LoadLevel packet;
				const PacketReadResult result = readInto(packet);
				requireText(packet.LevelName, Unbounded, result);
				break;
			}
			case ServerPacketType::ShowInGameLobby: {
				LevelPackets::Server::ShowInGameLobby packet;
				const PacketReadResult result = readInto(packet);
				requireText(packet.WelcomeMessage, LevelPackets::MaxWelcomeMessageLength, result);
				break;
			}
			case ServerPacketType::PlaySfx: {
				LevelPackets::Server::PlaySfx packet;
				const PacketReadResult result = readInto(packet);
				requireText(packet.Identifier, LevelPackets::MaxSoundNameLength, result);
				break;
			}
			case ServerPacketType::PlayCommonSfx: {
				LevelPackets::Server::PlayCommonSfx packet;
				const PacketReadResult result = readInto(packet);
				requireText(packet.Identifier, LevelPackets::MaxSoundNameLength, result);
				break;
			}
			case ServerPacketType::ShowAlert: {
				LevelPackets::Server::ShowAlert packet;
				const PacketReadResult result = readInto(packet);
				requireText(packet.Message, LevelPackets::MaxMessageLength, result);
				break;
			}
			case ServerPacketType::ChatMessage: {
				LevelPackets::Server::ChatMessage packet;
				const PacketReadResult result = readInto(packet);
				requireText(packet.Message, LevelPackets::MaxMessageLength, result);
				// A chat message from the server that was read whole must also have text. After a
				// failed read the field may be empty.
				Fuzzing::Require(result != PacketReadResult::Read || !packet.Message.empty());
				break;
			}
			case ServerPacketType::StopSfx: {
				LevelPackets::Server::StopSfx packet;
				const PacketReadResult result = readInto(packet);
				requireText(packet.Identifier, LevelPackets::MaxSoundNameLength, result);
				break;
			}
			case ServerPacketType::ChangeRemoteActorMetadata: {
				LevelPackets::Server::ChangeRemoteActorMetadata packet;
				const PacketReadResult result = readInto(packet);
				requireText(packet.MetadataPath, LevelPackets::MaxMetadataPathLength, result);
				break;
			}
			case ServerPacketType::MarkRemoteActorAsPlayer: {
				LevelPackets::Server::MarkRemoteActorAsPlayer packet;
				const PacketReadResult result = readInto(packet);
				requireText(packet.PlayerName, LevelPackets::MaxPlayerNameLength, result);
				break;
			}
			case ServerPacketType::UpdatePositionsInRound: {
				LevelPackets::Server::UpdatePositionsInRound packet;
				static_cast<void>(readInto(packet));
				// Both limits hold even after a failed read: the fixed maximum, and 3 payload
				// bytes per entry, so that 30 bytes allow at most 10 entries.
				Fuzzing::Require(packet.Entries.size() <= LevelPackets::MaxPositionsInRound && packet.Entries.size() * 3 <= payload.size());
				break;
			}
			case ServerPacketType::SyncRoundResults: {
				LevelPackets::Server::SyncRoundResults packet;
				const PacketReadResult result = readInto(packet);
				// Only the fixed maximum is checked for this list; the names are then checked one
				// by one.
				Fuzzing::Require(packet.Entries.size() <= LevelPackets::MaxRoundResults);
				for (const LevelPackets::Server::RoundResultEntry& entry : packet.Entries) {
					requireText(entry.PlayerName, LevelPackets::MaxMessageLength, result);
				}
				break;
			}
			case ServerPacketType::FadeOut: { LevelPackets::Server::FadeOut p; static_cast<void>(readInto(p)); break; }
			case ServerPacketType::SetTrigger: { LevelPackets::Server::SetTrigger p; static_cast<void>(readInto(p)); break; }
			case ServerPacketType::AdvanceTileAnimation: { LevelPackets::Server::AdvanceTileAnimation p; static_cast<void>(readInto(p)); break; }
			case ServerPacketType::CreateDebris: { LevelPackets::Server::CreateDebris p; static_cast<void>(readInto(p)); break; }
			case ServerPacketType::CreateMirroredActor: { LevelPackets::Server::CreateMirroredActor p; static_cast<void>(readInto(p)); break; }
			// These three types carry the same layout, so they share one record and one read.
			case ServerPacketType::DestroyRemoteActor:
			case ServerPacketType::ResetPlayerProgress:
			case ServerPacketType::PlayerWeaponFired: { LevelPackets::Server::ActorOnly p; static_cast<void>(readInto(p)); break; }
			case ServerPacketType::PlayerRespawn: { LevelPackets::Server::PlayerRespawn p; static_cast<void>(readInto(p)); break; }
			case ServerPacketType::PlayerMoveInstantly: { LevelPackets::Server::PlayerMoveInstantly p; static_cast<void>(readInto(p)); break; }
			case ServerPacketType::Reserved134: { LevelPackets::Server::Reserved134 p; static_cast<void>(readInto(p)); break; }
			case ServerPacketType::PlayerChangeWeapon: { LevelPackets::Server::PlayerChangeWeapon p; static_cast<void>(readInto(p)); break; }
			case ServerPacketType::PlayerTakeDamage: { LevelPackets::Server::PlayerTakeDamage p; static_cast<void>(readInto(p)); break; }
			case ServerPacketType::PlayerSetPushingSpeed: { LevelPackets::Server::PlayerSetPushingSpeed p; static_cast<void>(readInto(p)); break; }
			case ServerPacketType::PlayerOnSpring: { LevelPackets::Server::PlayerOnSpring p; static_cast<void>(readInto(p)); break; }
			case ServerPacketType::PlayerLevelChanging: { LevelPackets::Server::PlayerLevelChanging p; static_cast<void>(readInto(p)); break; }
			default: break;
		}
	}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	// Both selector bytes are needed. An input of exactly two bytes goes on with an empty payload,
	// which tests how the readers handle missing data.
	if (size < 2) {
		return 0;
	}
	payload = ArrayView<const std::uint8_t>(data + 2, size - 2);
	// Only the lowest bit counts, so every first byte gives a valid direction: 7 & 1 is 1, the
	// server, and 6 & 1 is 0, a client.
	if (PacketDirection(data[0] & 1) == PacketDirection::FromClient) {
		readClientPacket(ClientPacketType(data[1]));
	} else {
		readServerPacket(ServerPacketType(data[1]));
	}
	return 0;
}
