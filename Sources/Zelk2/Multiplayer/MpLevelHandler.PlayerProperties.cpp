// A client takes what the server decides about its own player and the other players, and the
// notices about players that the chat shows. The server sends absolute values, so a lost or repeated
// packet never adds up. Fields are read on the network thread; every change runs on the main thread.

#include "Zelk2/Multiplayer/MpLevelHandler.h"

#include "Zelk2/Actors/Multiplayer/MpClientPlayer.h"
#include "Zelk2/Actors/Multiplayer/MpPlayer.h"
#include "Zelk2/Actors/Multiplayer/RemoteActor.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Multiplayer/LevelPacketHandling.h"
#include "Zelk2/Multiplayer/NetworkManager.h"
#include "Zelk2/Multiplayer/PacketReader.h"
#include "Zelk2/Multiplayer/PacketTypes.h"
#include "Zelk2/Multiplayer/PeerDescriptor.h"
#include "Zelk2/Multiplayer/ProtocolTables.h"
#include "Zelk2/Multiplayer/ServerConfiguration.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/UI/HUD.h"
#include "Zelk2/UI/InGameConsole.h"

#include "Shared/Base/Format.h"
#include "Vorn/Base/TimeStamp.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

using Haxel::Containers::String;
using Haxel::Containers::StringView;

namespace Zelk2::Multiplayer
{
	namespace
	{
		using Actors::Multiplayer::RemoteActor;
		using Actors::Player;

		// The kind decides which fields follow: connected and disconnected carry one name, killed
		// carries the victim's name, another number and the killer's name. A kind outside these
		// three is dropped without a log.
		constexpr std::uint8_t NoticeConnected = 1;
		constexpr std::uint8_t NoticeDisconnected = 2;
		constexpr std::uint8_t NoticeKilled = 3;

		/** Bits of the ambient light's flags. */
		constexpr std::uint8_t AmbientLightSetTarget = 0x01;
		// The two bits are independent: flags of 0x03 store the light for the checkpoint and apply
		// it now, while 0 changes nothing.
		constexpr std::uint8_t AmbientLightSetCheckpoint = 0x02;

		/** The pick-up of a new weapon, as a weapon change's reason; 2 reports the weapon kept. */
		constexpr std::uint8_t WeaponPickedUp = 3;
		constexpr std::int32_t WeaponKept = 2;

		/** The modifier that carries a decoration actor along. */
		constexpr std::uint8_t DecoratedModifier = std::uint8_t(Player::Modifier::LizardCopter);

		/** The first weapon never runs out. */
		constexpr std::uint16_t UnlimitedAmmo = 0xFFFF;

		/** The low four bits of a spectate byte: 0 plays. */
		constexpr std::uint8_t SpectatingMask = 0x0F;

		// Bound for the weapon index of the ammo and upgrade properties. The reading side lets any
		// byte through, so the check has to stand before the arrays are indexed.
		constexpr std::uint32_t WeaponCount = std::uint32_t(Actors::WeaponType::Count);
		constexpr std::uint32_t GemTypeCount = 4;

		// Inclusive at both ends. A type outside the range makes the packet malformed, so MorphTo
		// never gets a number that the network made up.
		bool isPlayerType(std::uint8_t type)
		{
			return type >= std::uint8_t(Actors::PlayerType::Zelk) && type <= std::uint8_t(Actors::PlayerType::Ivra);
		}

		/**
			A peer's name inside a line of the console: the line's own markup colours it, and a form feed
			in the name would open or close tags of its own.
		*/
		String withoutFormFeeds(StringView name)
		{
			// Built byte by byte and copied with its length. For a name of a form feed followed by
			// "[c:#ff0000]Bob" the brackets stay but lose their form feed, so they show as plain
			// text.
			std::string result;
			result.reserve(name.size());
			for (char c : name) {
				if (c != '\f') {
					result.push_back(c);
				}
			}
			return String(result.data(), result.size());
		}

		// Returns true once the fields of the type are read and in range. On false, `known` tells
		// the two failures apart: left true for a cut or bad field, set to false for a type
		// without a case. Each value is widened to 64 bits, so signed and unsigned 32-bit fields
		// both fit. Bytes after the last field are not looked at.
		bool readKnownPropertyFields(PlayerPropertyType type, PacketReader& reader, std::int64_t (&values)[4], float& light, bool& known)
		{
			// The three readers go through a local of the wire's own width, so a failed read
			// leaves the target as it was and a short read can be chained with && in the cases
			// below.
			const auto readSigned = [&](std::int64_t& to) {
				std::int32_t value;
				if (!reader.ReadVariableSigned(value)) {
					return false;
				}
				to = value;
				return true;
			};
			const auto readUnsigned = [&](std::int64_t& to) {
				std::uint32_t value;
				if (!reader.ReadVariable(value)) {
					return false;
				}
				to = value;
				return true;
			};
			const auto readByte = [&](std::int64_t& to) {
				std::uint8_t value;
				if (!reader.ReadValue(value)) {
					return false;
				}
				to = value;
				return true;
			};

			// Each case returns and there is no default, so the lines after the switch are reached
			// only by a type that has no case. A new property needs a case here and one in
			// ApplyPlayerProperty.
			switch (type) {
				case PlayerPropertyType::PlayerType: return readByte(values[0]) && isPlayerType(std::uint8_t(values[0]));
				case PlayerPropertyType::Lives:
				case PlayerPropertyType::Health:
				case PlayerPropertyType::Dizzy:
				case PlayerPropertyType::Freeze:
				case PlayerPropertyType::Shake:
				case PlayerPropertyType::SugarRush:
				case PlayerPropertyType::Coins:
				case PlayerPropertyType::Score: return readSigned(values[0]);
				case PlayerPropertyType::CanMove:
				case PlayerPropertyType::SpectateState:
				case PlayerPropertyType::Team:
				case PlayerPropertyType::CarriesPlayer:
				case PlayerPropertyType::FlightCheat: return readByte(values[0]);
				case PlayerPropertyType::Invulnerability: return readSigned(values[0]) && readByte(values[1]);
				// The second field is the id of the decoration actor. It is read for every
				// modifier, although only DecoratedModifier uses it, so a packet that leaves it
				// out is malformed.
				case PlayerPropertyType::Modifier: return readByte(values[0]) && values[0] <= DecoratedModifier && readUnsigned(values[1]);
				case PlayerPropertyType::Shield:
					return readByte(values[0]) && values[0] <= std::int64_t(Actors::ShieldType::Lightning) && readSigned(values[1]);
				// The first two values become the integer arguments of LimitCameraView, the last
				// two its vector.
				case PlayerPropertyType::CameraLimit: return readSigned(values[0]) && readSigned(values[1]) && readSigned(values[2]) && readSigned(values[3]);
				case PlayerPropertyType::CameraOverride: return readSigned(values[0]) && readSigned(values[1]) && readByte(values[2]);
				case PlayerPropertyType::AmbientLight: {
					std::uint32_t bits;
					if (!readByte(values[0]) || !reader.ReadValue(bits)) {
						return false;
					}
					// The light travels as the bit pattern of a float, for example 0x3F800000 for
					// 1.0. Such a pattern can also spell NaN or infinity, which would spread
					// through later light arithmetic, so those count as malformed.
					light = std::bit_cast<float>(bits);
					return std::isfinite(light);
				}
				// The ammo is a fixed 16-bit field, not a variable-length one. The weapon index is
				// checked only when the change is applied, so an index out of range is ignored
				// there instead of being logged here.
				case PlayerPropertyType::WeaponAmmo: {
					std::uint16_t ammo;
					if (!readByte(values[0]) || !reader.ReadValue(ammo)) {
						return false;
					}
					values[1] = ammo;
					return true;
				}
				case PlayerPropertyType::WeaponUpgrades: return readByte(values[0]) && readByte(values[1]);
				case PlayerPropertyType::Gems: return readByte(values[0]) && readSigned(values[1]);
				case PlayerPropertyType::Points: return readUnsigned(values[0]) && readUnsigned(values[1]);
				case PlayerPropertyType::TimesKilled:
				case PlayerPropertyType::Kills:
				case PlayerPropertyType::Laps:
				case PlayerPropertyType::TreasureCollected: return readUnsigned(values[0]);
			}
			known = false;
			return false;
		}

		enum class FieldsRead
		{
			Read,
			/** Cut, or a value out of its range. */
			Malformed,
			/** A sub-type this client does not know: dropped without a word. */
			Unknown,
		};

		/** The fields of a property of `type` from `reader`. */
		FieldsRead readPropertyFields(PlayerPropertyType type, PacketReader& reader, std::int64_t (&values)[4], float& light)
		{
			bool known = true;
			const bool read = readKnownPropertyFields(type, reader, values, light, known);
			// `known` has to be tested first: an unknown type also returns false, and would
			// otherwise be logged as malformed.
			return (!known ? FieldsRead::Unknown : read ? FieldsRead::Read : FieldsRead::Malformed);
		}

		/** The properties that act on other players too; the rest are the own player's alone. */
		bool appliesToAnyPlayer(PlayerPropertyType type)
		{
			// These are the types that have a case in the other-player branch of
			// ApplyPlayerProperty, and the two lists must agree. A type left out here is dropped
			// before its fields are read when the id is another player's.
			switch (type) {
				case PlayerPropertyType::Modifier:
				case PlayerPropertyType::Shield:
				case PlayerPropertyType::SpectateState:
				case PlayerPropertyType::Team:
				case PlayerPropertyType::SugarRush: return true;
				default: return false;
			}
		}
	}

	// Reads and checks the whole property here and posts a plain copy of it, so the main thread
	// never touches the packet. It returns true for malformed and unknown packets as well; those
	// are dropped with no change made.
	bool MpLevelHandler::HandleServerPacketPlayerSetProperty(const Peer& peer, PacketData data)
	{
		static_cast<void>(peer);
		PacketReader reader(data);
		PlayerPropertyChange change;
		if (!reader.ReadValue(change.Type) || !reader.ReadVariable(change.ActorId)) {
			PacketHandling::LogMalformed(ServerPacketType::PlayerSetProperty);
			return true;
		}
		const PlayerPropertyType type = PlayerPropertyType(change.Type);
		// Relaxed order is enough, as only the id itself matters.
		// HandleServerPacketCreateControllablePlayer stores it while reading its packet, so a
		// property read after that already meets the new id.
		if (change.ActorId != _localActorId.load(std::memory_order_relaxed) && !appliesToAnyPlayer(type)) {
			return true;
		}
		switch (readPropertyFields(type, reader, change.Values, change.Light)) {
			case FieldsRead::Read: break;
			case FieldsRead::Malformed: PacketHandling::LogMalformed(ServerPacketType::PlayerSetProperty); return true;
			case FieldsRead::Unknown: return true;
		}
		// Captured by value, because the change runs after this function has returned.
		InvokeAsync([this, change]() { ApplyPlayerProperty(change); });
		return true;
	}

	// Ownership is decided again here, when the change runs. If a property for id 3 is posted and
	// a new own player with id 5 is read before it runs, the property counts as another player's:
	// Lives then ends in the default case and does not reach the new player.
	void MpLevelHandler::ApplyPlayerProperty(const PlayerPropertyChange& change)
	{
		const PlayerPropertyType type = PlayerPropertyType(change.Type);
		const std::int64_t* values = change.Values;
		Player* player = getFirstPlayer();
		const bool own = (change.ActorId == _localActorId.load(std::memory_order_relaxed));

		if (!own) {
			// Another player: its mirror, or its entry of the known players, which only players' ids have.
			switch (type) {
				case PlayerPropertyType::Modifier: {
					// Shared pointers are copied under the lock and used after it, so both actors
					// stay alive while their attach and detach functions run without the lock
					// held.
					std::shared_ptr<Actors::ActorBase> mirror;
					std::shared_ptr<Actors::ActorBase> decoration;
					{
						Vorn::SpinLock::Guard guard(_lock);
						const auto found = _remoteActors.find(change.ActorId);
						if (found != _remoteActors.end()) {
							mirror = found->second;
						}
						// For every other modifier the decoration stays null, and the code below
						// then detaches what the mirror carried.
						if (values[0] == DecoratedModifier) {
							const auto decorationFound = _remoteActors.find(std::uint32_t(values[1]));
							if (decorationFound != _remoteActors.end()) {
								decoration = decorationFound->second;
							}
						}
					}
					RemoteActor* remote = RemoteActor::FromActor(mirror.get());
					// A repeated packet stops here, since the mirror already carries this
					// decoration; it is not detached and attached a second time.
					if (remote == nullptr || remote->_child == decoration) {
						return;
					}
					// The old decoration is told before `_child` is replaced: the assignment may
					// drop the last reference to it and leave `old` dangling.
					if (RemoteActor* old = RemoteActor::FromActor(remote->_child.get())) {
						old->OnDetached(remote);
					}
					remote->_child = decoration;
					if (RemoteActor* attached = RemoteActor::FromActor(decoration.get())) {
						attached->OnAttached(remote);
						Tiles::TileCollisionParams params;
						static_cast<void>(attached->TryMoveTo(remote->_position, 0x02, params));
						attached->UpdateRenderPosition();
					}
					return;
				}
				case PlayerPropertyType::Shield:
				case PlayerPropertyType::SugarRush: {
					// The lock is held over the writes too, not just the look-up, since these are
					// plain fields of a listed mirror.
					Vorn::SpinLock::Guard guard(_lock);
					const auto found = _remoteActors.find(change.ActorId);
					RemoteActor* remote = (found != _remoteActors.end() ? RemoteActor::FromActor(found->second.get()) : nullptr);
					if (remote == nullptr) {
						return;
					}
					if (type == PlayerPropertyType::Shield) {
						remote->_shieldType = Actors::ShieldType(values[0]);
						// Shield type 0 means none and forces the time to 0, whatever time was
						// sent with it.
						remote->_shieldTime = (values[0] != 0 ? float(values[1]) : 0.0f);
					} else {
						// A negative count is stored as 0. Only the counter of the mirror is set;
						// the start and end effects further down belong to the own player.
						remote->_sugarRushLeft = float(std::max<std::int64_t>(values[0], 0));
					}
					return;
				}
				case PlayerPropertyType::SpectateState:
				case PlayerPropertyType::Team: {
					// The check has to come before the table is indexed below, because indexing
					// adds an entry for an id that is missing.
					if (change.ActorId >= FirstNonPlayerActorId) {
						return;
					}
					std::uint32_t colours = 0;
					{
						Vorn::SpinLock::Guard guard(_lock);
						// The entry is made when it is missing, so a team may arrive before the
						// mirror does. CreateRemoteActor later takes the team and colours from it.
						RemotePlayerInfo& info = _remotePlayers[change.ActorId];
						if (type == PlayerPropertyType::SpectateState) {
							// Only the low four bits count: 0x12 gives 2 and means spectating,
							// 0x10 gives 0 and means playing.
							info.IsSpectating = ((values[0] & SpectatingMask) != 0);
							return;
						}
						info.Team = std::uint8_t(values[0]);
						// Copied out because ApplyTeamColorToRemotePlayer takes the same lock
						// itself and so must be called after this guard is gone.
						colours = info.Colors;
					}
					ApplyTeamColorToRemotePlayer(change.ActorId, colours, std::uint8_t(values[0]));
					return;
				}
				default: return;
			}
		}

		// The local descriptor holds the team before the player exists; the rest waits for the player.
		if (type == PlayerPropertyType::Team) {
			if (std::shared_ptr<PeerDescriptor> local = (_networkManager != nullptr ? _networkManager->GetLocalPeerDescriptor() : nullptr)) {
				local->Team = std::uint8_t(values[0]);
			}
			if (player != nullptr) {
				player->RefreshColorPalette();
			}
			return;
		}
		// Not spectating any more: the camera follows nobody, with or without a player.
		if (type == PlayerPropertyType::SpectateState && (values[0] & SpectatingMask) == 0) {
			_spectatedPlayerIndex = -1;
		}
		if (player == nullptr) {
			return;
		}
		const Actors::Multiplayer::MpPlayer* mpPlayer = Actors::Multiplayer::MpPlayer::FromActor(player);
		// Null when the player is no MpPlayer or has no descriptor, so each case that uses it
		// checks it first.
		PeerDescriptor* descriptor = (mpPlayer != nullptr ? mpPlayer->_peerDescriptor.get() : nullptr);

		switch (type) {
			case PlayerPropertyType::PlayerType: static_cast<void>(player->MorphTo(Actors::PlayerType(values[0]))); break;
			case PlayerPropertyType::Lives: player->_lives = std::int32_t(values[0]); break;
			case PlayerPropertyType::Health: player->_hitPoints = std::int32_t(values[0]); break;
			// The same field that CreateControllablePlayer fills from its may-move flag;
			// `_controllable` is left alone.
			case PlayerPropertyType::CanMove: player->_controllableExternal = (values[0] != 0); break;
			case PlayerPropertyType::Invulnerability: player->SetInvulnerability(float(values[0]), std::int32_t(values[1])); break;
			case PlayerPropertyType::Modifier: {
				std::shared_ptr<Actors::ActorBase> decoration;
				// If the decoration's id is not listed, the modifier is still set, with a null
				// decoration. OnAttached runs only when SetModifier reports success.
				if (values[0] == DecoratedModifier) {
					Vorn::SpinLock::Guard guard(_lock);
					const auto found = _remoteActors.find(std::uint32_t(values[1]));
					if (found != _remoteActors.end()) {
						decoration = found->second;
					}
				}
				// Outside the lock: the player's change reaches the level's hooks, which may take it.
				if (player->SetModifier(Player::Modifier(values[0]), decoration) && decoration != nullptr) {
					decoration->OnAttached(player);
				}
				break;
			}
			case PlayerPropertyType::Dizzy: static_cast<void>(player->SetDizzyTime(float(values[0]))); break;
			case PlayerPropertyType::Freeze: static_cast<void>(player->Freeze(float(values[0]))); break;
			case PlayerPropertyType::Shield: static_cast<void>(player->SetShield(Actors::ShieldType(values[0]), float(values[1]))); break;
			case PlayerPropertyType::CameraLimit:
				LimitCameraView(nullptr, Vorn::Vector2f(float(values[2]), float(values[3])), std::int32_t(values[0]), std::int32_t(values[1]));
				break;
			case PlayerPropertyType::CameraOverride: break;
			// Sent in hundredths: 150 becomes 1.5.
			case PlayerPropertyType::Shake: ShakeCameraView(player, float(values[0]) / 100.0f); break;
			case PlayerPropertyType::SpectateState:
				if (descriptor != nullptr) {
					// The whole byte is kept, including the upper four bits that the spectating
					// test above masks out.
					descriptor->SpectateState = std::uint8_t(values[0]);
				}
				break;
			case PlayerPropertyType::CarriesPlayer: player->_isCarryingPlayer = (values[0] != 0); break;
			case PlayerPropertyType::SugarRush: {
				// Three outcomes: below 1 ends a running rush, a running rush takes the new count,
				// and otherwise a rush is started. With 100 frames left, a value of 300 gives 300,
				// not 400, and StartSugarRush does not run again.
				const std::int64_t frames = values[0];
				if (frames < 1) {
					if (player->_sugarRushLeft > 0.0f) {
						player->_sugarRushLeft = 0.0f;
						// The renderer is reset only while it still shows the white mask, so a
						// type set by something else in the meantime is kept.
						if (player->_renderer.GetRendererType() == Actors::RendererType::PartialWhiteMask) {
							player->_renderer.SetRendererType(Actors::RendererType::Default);
						}
					}
				} else if (player->_sugarRushLeft > 0.0f) {
					player->_sugarRushLeft = float(frames);
				} else {
					player->StartSugarRush(float(frames));
				}
				break;
			}
			case PlayerPropertyType::AmbientLight:
				if ((values[0] & AmbientLightSetCheckpoint) != 0) {
					player->_checkpointAmbientLight = change.Light;
				}
				// The call below names the base class, which bypasses virtual dispatch and with it
				// this class's own override.
				if ((values[0] & AmbientLightSetTarget) != 0) {
					// The server's light: sending it back would be an echo.
					LevelHandler::SetAmbientLight(player, change.Light);
				}
				break;
			case PlayerPropertyType::FlightCheat: player->SetFlightCheat(values[0] != 0); break;
			case PlayerPropertyType::WeaponAmmo:
				// The index came from an unsigned byte, so it cannot be negative and the upper
				// bound is the only check needed.
				if (values[0] < WeaponCount) {
					player->_inventory.weaponAmmo[values[0]] = std::uint16_t(values[1]);
				}
				break;
			case PlayerPropertyType::WeaponUpgrades:
				if (values[0] < WeaponCount) {
					player->_inventory.weaponUpgrades[values[0]] = std::uint8_t(values[1]);
				}
				break;
			case PlayerPropertyType::Coins:
				player->_inventory.coins = std::int32_t(values[0]);
				if (_hud != nullptr) {
					// The HUD gets the new total, not the number gained.
					_hud->ShowCoins(std::int32_t(values[0]));
				}
				break;
			case PlayerPropertyType::Gems:
				if (values[0] < GemTypeCount) {
					player->_inventory.gems[values[0]] = std::int32_t(values[1]);
					if (_hud != nullptr) {
						_hud->ShowGems(std::uint8_t(values[0]), std::int32_t(values[1]));
					}
				}
				break;
			case PlayerPropertyType::Score: player->_score = std::int32_t(values[0]); break;
			case PlayerPropertyType::Points:
				if (descriptor != nullptr) {
					descriptor->Points = std::uint32_t(values[0]);
				}
				// The second value is the total of the points and belongs to the configuration, so
				// it is stored even when the player has no descriptor.
				if (ServerConfiguration* configuration = GetServerConfiguration()) {
					configuration->TotalPlayerPoints = std::int32_t(values[1]);
				}
				break;
			case PlayerPropertyType::TimesKilled:
			case PlayerPropertyType::Kills:
			case PlayerPropertyType::Laps:
			case PlayerPropertyType::TreasureCollected:
				if (descriptor == nullptr) {
					break;
				}
				if (type == PlayerPropertyType::TimesKilled) {
					descriptor->TimesKilled = std::uint32_t(values[0]);
				} else if (type == PlayerPropertyType::Kills) {
					descriptor->Kills = std::uint32_t(values[0]);
				} else if (type == PlayerPropertyType::Laps) {
					descriptor->Laps = std::uint32_t(values[0]);
					// The new lap is timed from the moment this change runs on the client's own
					// clock; the packet carries no time.
					descriptor->LapStartTime = Vorn::TimeStamp::Now();
				} else {
					descriptor->TreasureCollected = std::uint32_t(values[0]);
				}
				break;
			// Not reached: a team was applied and returned from before the player was looked at.
			case PlayerPropertyType::Team: break;
		}
	}

	// Puts the own player back to the start of a round. Without a player nothing is touched, not
	// even the round results; without a descriptor the results, both inventories and the weapon
	// are still reset.
	void MpLevelHandler::ResetPlayerProgress()
	{
		Player* player = getFirstPlayer();
		if (player == nullptr) {
			return;
		}
		const Actors::Multiplayer::MpPlayer* mpPlayer = Actors::Multiplayer::MpPlayer::FromActor(player);
		if (PeerDescriptor* descriptor = (mpPlayer != nullptr ? mpPlayer->_peerDescriptor.get() : nullptr)) {
			descriptor->PositionInRound = 0;
			descriptor->TimesKilled = 0;
			descriptor->Kills = 0;
			descriptor->Laps = 0;
			descriptor->TreasureCollected = 0;
			descriptor->FinishedPosition = 0;
			descriptor->FinishTime = 0.0f;
			descriptor->LapProgress = 0.0f;
			descriptor->EliminatedTime = std::numeric_limits<float>::max();
			descriptor->LapStartTime = Vorn::TimeStamp::Now();
		}
		_roundResults.clear();

		// The checkpoint's inventory is cleared along with the current one, or it would go on
		// holding the coins, gems and weapons from before the reset.
		for (Actors::PlayerInventory* inventory : {&player->_inventory, &player->_checkpointInventory}) {
			inventory->coins = 0;
			std::fill(std::begin(inventory->gems), std::end(inventory->gems), 0);
			std::fill(std::begin(inventory->weaponAmmo), std::end(inventory->weaponAmmo), std::uint16_t(0));
			// Has to follow the fill, which sets this slot to 0 like the others.
			inventory->weaponAmmo[0] = UnlimitedAmmo;
			std::fill(std::begin(inventory->weaponUpgrades), std::end(inventory->weaponUpgrades), std::uint8_t(0));
		}
		// Set directly: the server chose it, so nothing is reported back.
		player->_currentWeapon = Actors::WeaponType(0);
	}

	// Applies a weapon the server chose. With reason 3 and the preference for switching turned
	// off, the weapon in hand stays and the server is told so with reason 2; any other reason
	// switches regardless of the preference.
	void MpLevelHandler::ApplyPlayerChangeWeapon(std::uint8_t weapon, std::uint8_t reason)
	{
		Player* player = getFirstPlayer();
		if (player == nullptr) {
			return;
		}
		if (reason == WeaponPickedUp && !PreferencesCache::SwitchToNewWeapon) {
			// The server switched on the pick-up; the player keeps the one in hand and says so.
			HandlePlayerWeaponChanged(player, WeaponKept);
			return;
		}
		Actors::Multiplayer::MpPlayer* mpPlayer = Actors::Multiplayer::MpPlayer::FromActor(player);
		if (mpPlayer != nullptr) {
			// Marks the change as the server's for the length of the call only. Left set, it would
			// put the same mark on the player's own next change.
			mpPlayer->_weaponChangeFromServer = true;
		}
		player->SetCurrentWeapon(Actors::WeaponType(weapon), reason);
		if (mpPlayer != nullptr) {
			mpPlayer->_weaponChangeFromServer = false;
		}
	}

	void MpLevelHandler::ApplyPlayerLevelChanging(std::uint8_t exitType)
	{
		Player* player = getFirstPlayer();
		if (player == nullptr) {
			return;
		}
		// WarpIn is a marker of this packet and is sorted out before the cast, so that it is not
		// handed to OnLevelChanging as an exit type.
		if (exitType != LevelPackets::Server::PlayerLevelChanging::WarpIn) {
			static_cast<void>(player->OnLevelChanging(player, ExitType(exitType)));
		} else if (Actors::Multiplayer::MpClientPlayer* clientPlayer = Actors::Multiplayer::MpClientPlayer::FromActor(player)) {
			// The server's copy warped; where to comes in its own packet.
			clientPlayer->BeginWarpIn();
		}
	}

	// The line of text is put together here; only its output to the console, which belongs to the
	// main thread, is posted.
	bool MpLevelHandler::HandleServerPacketPlayerNotice(const Peer& peer, PacketData data)
	{
		static_cast<void>(peer);
		PacketReader reader(data);
		std::uint8_t kind;
		std::uint64_t unused;
		// The number after the kind is not used, but it must be read to bring the reader to the
		// name. The same holds for the number between victim and killer.
		if (!reader.ReadValue(kind) || !reader.ReadVariable(unused)) {
			PacketHandling::LogMalformed(ServerPacketType::PlayerNotice);
			return true;
		}
		StringView name;
		StringView killer;
		switch (kind) {
			case NoticeConnected:
			case NoticeDisconnected:
				if (!reader.ReadText<std::uint8_t>(name)) {
					PacketHandling::LogMalformed(ServerPacketType::PlayerNotice);
					return true;
				}
				break;
			case NoticeKilled:
				if (!reader.ReadText<std::uint8_t>(name) || !reader.ReadVariable(unused) || !reader.ReadText<std::uint8_t>(killer)) {
					PacketHandling::LogMalformed(ServerPacketType::PlayerNotice);
					return true;
				}
				break;
			default: return true;
		}

		// Names and killer are views, while the line owns its text, so the line is what gets
		// posted.
		String line;
		const String victim = withoutFormFeeds(name);
		if (kind == NoticeConnected) {
			line = Haxel::format("\f[c:#d0705d]{}\f[/c] connected", StringView(victim));
		} else if (kind == NoticeDisconnected) {
			line = Haxel::format("\f[c:#d0705d]{}\f[/c] disconnected", StringView(victim));
		} else if (killer.empty()) {
			// An empty killer name stands for a death that no player caused.
			line = Haxel::format("\f[c:#d0705d]{}\f[/c] was roasted by environment", StringView(victim));
		} else {
			// The cleaned killer name is a temporary that lives until the end of this statement,
			// long enough for the view passed to format.
			line = Haxel::format("\f[c:#d0705d]{}\f[/c] was roasted by \f[c:#d0705d]{}\f[/c]", StringView(victim), StringView(withoutFormFeeds(killer)));
		}
		InvokeAsync([line = std::move(line)]() { UI::InGameConsole::AppendMessage(line); });
		return true;
	}
}
