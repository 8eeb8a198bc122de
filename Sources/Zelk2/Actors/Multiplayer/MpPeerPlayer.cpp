#include "Zelk2/Actors/Multiplayer/MpPeerPlayer.h"

#include "Vorn/Base/Random.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Multiplayer/LevelPacketHandling.h"
#include "Zelk2/Multiplayer/LevelPackets.h"
#include "Zelk2/Multiplayer/MpLevelHandler.h"
#include "Zelk2/Multiplayer/NetworkManager.h"
#include "Zelk2/Multiplayer/PacketEncoding.h"
#include "Zelk2/Multiplayer/PacketTypes.h"
#include "Zelk2/Multiplayer/PacketWriter.h"
#include "Zelk2/Multiplayer/PeerDescriptor.h"
#include "Zelk2/Multiplayer/ServerConfiguration.h"
#include "Zelk2/Tiles/TileCollisionParams.h"

#include <cstddef>

namespace Zelk2::Actors::Multiplayer
{
	using Zelk2::Multiplayer::MpLevelHandler;
	using Zelk2::Multiplayer::PacketWriter;
	using Zelk2::Multiplayer::PlayerPropertyType;
	using Zelk2::Multiplayer::ServerPacketType;
	namespace LevelPackets = Zelk2::Multiplayer::LevelPackets;

	namespace
	{
		/** The room a report takes: a var-uint32 index and a few values after it. */
		constexpr std::int64_t ReportCapacity = 16;
		/** The warp flags of a warp the client shows by itself: at once, or with the arrival only. */
		constexpr WarpFlags WarpsWithoutReport = WarpFlags::Fast | WarpFlags::SkipWarpIn;
		/** The muzzle flash's frames, as the player's own shot shows it. */
		constexpr float WeaponFlashFrames = 6.0f;
		/** TryMoveTo(): to a place, with no test. */
		constexpr std::uint32_t MoveAbsoluteForced = 0x2;

		constexpr std::uint32_t previousIndex(std::uint32_t index) noexcept
		{
			return (index + MpPeerPlayer::HistorySize - 1) % MpPeerPlayer::HistorySize;
		}
	}

	MpPeerPlayer::MpPeerPlayer()
		: _reportedFlags(0), _pressedActions(0), _previousPressedActions(0), _pressedActionsFrame(0), _history{}, _historyIndex(0),
		  _carryingReported(0)
	{
	}

	MpPeerPlayer::~MpPeerPlayer() = default;

	void MpPeerPlayer::ReceiveReportedPosition(std::int64_t timeMs, const Vorn::Vector2f& pos)
	{
		const std::uint32_t newest = previousIndex(_historyIndex);
		const Vorn::Vector2f offset = pos - _history[newest].Position;
		if (!_renderer.IsVisitEnabled() || offset.X * offset.X + offset.Y * offset.Y > JumpDistance * JumpDistance) {
			// Both ends of the last stretch are the new place, already due: nothing is slid across.
			const HistoryEntry jumped{timeMs - DrawDelayMs, pos};
			_history[newest] = jumped;
			_history[_historyIndex] = jumped;
			// The drawing holds still past the newest entry, so a frame run later than the report would
			// otherwise keep the old place until the next report comes.
			_drawnPosition = pos;
		} else {
			_history[_historyIndex] = HistoryEntry{timeMs, pos};
		}
		_historyIndex = (_historyIndex + 1) % HistorySize;
	}

	void MpPeerPlayer::RefillHistory(std::int64_t timeMs, const Vorn::Vector2f& pos)
	{
		for (HistoryEntry& entry : _history) {
			entry = HistoryEntry{timeMs, pos};
		}
	}

	void MpPeerPlayer::UpdateDrawnPosition(std::int64_t timeMs)
	{
		const std::int64_t renderTime = timeMs - DrawDelayMs;
		const std::uint32_t newest = previousIndex(_historyIndex);
		// Nothing newer to go to: the drawing waits where it is rather than guessing ahead.
		if (renderTime > _history[newest].TimeMs) {
			return;
		}
		std::uint32_t later = newest;
		std::uint32_t earlier = previousIndex(later);
		while (earlier != _historyIndex && renderTime < _history[earlier].TimeMs) {
			later = earlier;
			earlier = previousIndex(later);
		}
		const HistoryEntry& from = _history[earlier];
		const HistoryEntry& to = _history[later];
		const std::int64_t span = to.TimeMs - from.TimeMs;
		if (span <= 0) {
			_drawnPosition = to.Position;
			return;
		}
		// Not limited: older than the whole history lies on the line back through its oldest entries.
		const float t = float(renderTime - from.TimeMs) / float(span);
		_drawnPosition = from.Position + (to.Position - from.Position) * t;
	}

	void MpPeerPlayer::UpdateRenderPosition()
	{
		// The setter marks the renderer moved; the logic keeps the reported position.
		_renderer.SetPosition(_drawnPosition);
	}

	bool MpPeerPlayer::OnActivated(const ActorActivationDetails& details)
	{
		const Vorn::Vector2f start(float(details.Position.X), float(details.Position.Y));
		RefillHistory(std::int64_t(Zelk2::Multiplayer::PacketHandling::NowMs()), start);
		_drawnPosition = start;
		return MpPlayer::OnActivated(details);
	}

	void MpPeerPlayer::OnUpdate(float timeMult)
	{
		UpdateDrawnPosition(std::int64_t(Zelk2::Multiplayer::PacketHandling::NowMs()));
		// The client places its player on another one; the server only notes it.
		TryStandOnPlayer(timeMult, false);
		MpAuthoritativePlayer::OnUpdate(timeMult);

		if (_modifierActor != nullptr) {
			Tiles::TileCollisionParams params;
			_modifierActor->TryMoveTo(_drawnPosition, MoveAbsoluteForced, params);
			_modifierActor->UpdateRenderPosition();
		}

		const std::uint8_t carrying = (_isCarryingPlayer ? 1 : 0);
		if (carrying != _carryingReported) {
			_carryingReported = carrying;
			sendProperty(std::uint8_t(PlayerPropertyType::CarriesPlayer), [carrying](PacketWriter& writer) { writer.WriteValue<std::uint8_t>(carrying); });
		}
	}

	bool MpPeerPlayer::IsContinuousJumpEnabled()
	{
		return (_reportedFlags & ContinuousJumpFlag) != 0;
	}

	bool MpPeerPlayer::IsLedgeClimbEnabled()
	{
		MpLevelHandler* mpLevel = (_level != nullptr ? _level->As<MpLevelHandler>() : nullptr);
		if (mpLevel == nullptr) {
			return MpAuthoritativePlayer::IsLedgeClimbEnabled();
		}
		const Zelk2::Multiplayer::ServerConfiguration* configuration = mpLevel->GetServerConfiguration();
		return configuration != nullptr && configuration->AllowLedgeClimb && _peerDescriptor != nullptr && _peerDescriptor->EnableLedgeClimb;
	}

	bool MpPeerPlayer::OnLevelChanging(ActorBase* initiator, ExitType exitType)
	{
		// Only the start of a change is news; a change under way, or one of a dead player, tells nothing.
		const bool starts = (_levelExiting == 0 && _hitPoints > 0);
		const bool result = Player::OnLevelChanging(initiator, exitType);
		if (starts) {
			LevelPackets::Server::PlayerLevelChanging packet;
			packet.ActorId = reportedIndex();
			packet.ExitType = std::uint8_t(exitType);
			PacketWriter writer(ReportCapacity);
			LevelPackets::WritePacket(writer, packet);
			sendToOwnPeer(std::uint8_t(ServerPacketType::PlayerLevelChanging), writer.GetPayload());
		}
		return result;
	}

	PlayerCarryOver MpPeerPlayer::PrepareLevelCarryOver()
	{
		// The participant's client carries its own player over; the server's copy takes nothing along.
		return PlayerCarryOver();
	}

	void MpPeerPlayer::WarpToPosition(const Vorn::Vector2f& pos, WarpFlags flags)
	{
		Player::WarpToPosition(pos, flags);
		if ((flags & WarpsWithoutReport) != WarpFlags::Default) {
			return;
		}
		LevelPackets::Server::PlayerLevelChanging packet;
		packet.ActorId = reportedIndex();
		packet.ExitType = LevelPackets::Server::PlayerLevelChanging::WarpIn;
		PacketWriter writer(ReportCapacity);
		LevelPackets::WritePacket(writer, packet);
		sendToOwnPeer(std::uint8_t(ServerPacketType::PlayerLevelChanging), writer.GetPayload());
	}

	void MpPeerPlayer::SetFlightCheat(bool enabled)
	{
		Player::SetFlightCheat(enabled);
		sendProperty(std::uint8_t(PlayerPropertyType::FlightCheat), [enabled](PacketWriter& writer) { writer.WriteValue<std::uint8_t>(enabled ? 1 : 0); });
	}

	bool MpPeerPlayer::Freeze(float time)
	{
		if (!Player::Freeze(time)) {
			return false;
		}
		sendProperty(std::uint8_t(PlayerPropertyType::Freeze), [time](PacketWriter& writer) { writer.WriteVariableInt32(Zelk2::Multiplayer::ToWhole(time)); });
		return true;
	}

	void MpPeerPlayer::SetInvulnerability(float time, std::int32_t type)
	{
		Player::SetInvulnerability(time, type);
		sendProperty(std::uint8_t(PlayerPropertyType::Invulnerability), [time, type](PacketWriter& writer) {
			writer.WriteVariableInt32(Zelk2::Multiplayer::ToWhole(time));
			writer.WriteValue<std::uint8_t>(std::uint8_t(type));
		});
	}

	void MpPeerPlayer::AddScore(std::int32_t amount)
	{
		Player::AddScore(amount);
		const std::int32_t score = _score;
		sendProperty(std::uint8_t(PlayerPropertyType::Score), [score](PacketWriter& writer) { writer.WriteVariableInt32(score); });
	}

	bool MpPeerPlayer::AddHealth(std::int32_t amount)
	{
		if (!Player::AddHealth(amount)) {
			return false;
		}
		const std::int32_t health = _hitPoints;
		sendProperty(std::uint8_t(PlayerPropertyType::Health), [health](PacketWriter& writer) { writer.WriteVariableInt32(health); });
		return true;
	}

	bool MpPeerPlayer::AddAmmo(WeaponType weapon, std::int16_t count)
	{
		if (!Player::AddAmmo(weapon, count)) {
			return false;
		}
		if (MpLevelHandler* mpLevel = (_level != nullptr ? _level->As<MpLevelHandler>() : nullptr)) {
			mpLevel->SendPlayerEvent(this, std::uint8_t(weapon));
		}
		return true;
	}

	void MpPeerPlayer::AddWeaponUpgrade(WeaponType weapon, std::uint8_t upgradeBits)
	{
		Player::AddWeaponUpgrade(weapon, upgradeBits);
		if (weapon >= WeaponType::Count) {
			return;
		}
		const std::uint8_t upgrades = _inventory.weaponUpgrades[std::size_t(weapon)];
		sendProperty(std::uint8_t(PlayerPropertyType::WeaponUpgrades), [weapon, upgrades](PacketWriter& writer) {
			writer.WriteValue<std::uint8_t>(std::uint8_t(weapon));
			writer.WriteValue<std::uint8_t>(upgrades);
		});
	}

	bool MpPeerPlayer::SetDizzyTime(float time)
	{
		const bool result = Player::SetDizzyTime(time);
		sendProperty(std::uint8_t(PlayerPropertyType::Dizzy), [time](PacketWriter& writer) { writer.WriteVariableInt32(Zelk2::Multiplayer::ToWhole(time)); });
		return result;
	}

	void MpPeerPlayer::SetPushingSpeed(float timeMult, float speed)
	{
		// The client pushes its own player; it hears of the push before the server's copy moves.
		LevelPackets::Server::PlayerSetPushingSpeed packet;
		packet.ActorId = reportedIndex();
		packet.Speed = speed;
		PacketWriter writer(ReportCapacity);
		LevelPackets::WritePacket(writer, packet);
		sendToOwnPeer(std::uint8_t(ServerPacketType::PlayerSetPushingSpeed), writer.GetPayload());
		Player::SetPushingSpeed(timeMult, speed);
	}

	void MpPeerPlayer::OnSpring(const Vorn::Vector2f& springPos, const Vorn::Vector2f& force, bool keepSpeedX, bool keepSpeedY, bool& removeSpecialMove)
	{
		// Sent first: the launch must reach the client from where the spring caught the player.
		LevelPackets::Server::PlayerOnSpring packet;
		packet.ActorId = reportedIndex();
		packet.PositionX = springPos.X;
		packet.PositionY = springPos.Y;
		packet.ForceX = force.X;
		packet.ForceY = force.Y;
		packet.Flags = std::uint8_t((keepSpeedX ? LevelPackets::Server::PlayerOnSpring::KeepSpeedX : 0) |
									(keepSpeedY ? LevelPackets::Server::PlayerOnSpring::KeepSpeedY : 0));
		PacketWriter writer(ReportCapacity);
		LevelPackets::WritePacket(writer, packet);
		sendToOwnPeer(std::uint8_t(ServerPacketType::PlayerOnSpring), writer.GetPayload());
		Player::OnSpring(springPos, force, keepSpeedX, keepSpeedY, removeSpecialMove);
	}

	bool MpPeerPlayer::FireWeapon(WeaponType weapon)
	{
		const bool known = (weapon < WeaponType::Count);
		const std::uint16_t before = (known ? _inventory.weaponAmmo[std::size_t(weapon)] : 0);
		const bool result = Player::FireWeapon(weapon);
		if (known && _inventory.weaponAmmo[std::size_t(weapon)] != before) {
			if (MpLevelHandler* mpLevel = (_level != nullptr ? _level->As<MpLevelHandler>() : nullptr)) {
				mpLevel->SendPlayerEvent(this, std::uint8_t(weapon));
			}
		}
		return result;
	}

	void MpPeerPlayer::OnWeaponFired()
	{
		// The flash's value is drawn from the shared generator, as every other draw of the server's level.
		_weaponFlashTime = WeaponFlashFrames;
		_weaponFlashRandom = std::uint16_t(Vorn::Random().Next() & 0xFFFF);

		LevelPackets::Server::ActorOnly packet;
		packet.ActorId = reportedIndex();
		PacketWriter writer(ReportCapacity);
		LevelPackets::WritePacket(writer, packet);
		sendToOwnPeer(std::uint8_t(ServerPacketType::PlayerWeaponFired), writer.GetPayload());
	}

	void MpPeerPlayer::SetCurrentWeapon(WeaponType weapon, std::int32_t reason)
	{
		Player::SetCurrentWeapon(weapon, reason);
		// Told also when the selection was skipped: the client then shows the weapon still held.
		if (MpLevelHandler* mpLevel = (_level != nullptr ? _level->As<MpLevelHandler>() : nullptr)) {
			mpLevel->HandlePlayerWeaponChanged(this, reason);
		}
	}

	std::uint32_t MpPeerPlayer::reportedIndex() const
	{
		return std::uint32_t(_playerIndex);
	}

	void MpPeerPlayer::sendToOwnPeer(std::uint8_t packetType, Haxel::Containers::ArrayView<const std::uint8_t> payload)
	{
		MpLevelHandler* mpLevel = (_level != nullptr ? _level->As<MpLevelHandler>() : nullptr);
		if (mpLevel == nullptr || !mpLevel->IsServer() || mpLevel->IsLocalSession() || mpLevel->GetNetworkManager() == nullptr) {
			return;
		}
		const Zelk2::Multiplayer::Peer* peer = mpLevel->GetRemotePeerOf(this);
		if (peer == nullptr) {
			return;
		}
		mpLevel->GetNetworkManager()->SendTo(*peer, packetType, payload);
	}

	template<class TWrite>
	void MpPeerPlayer::sendProperty(std::uint8_t property, TWrite&& write)
	{
		PacketWriter writer(ReportCapacity);
		writer.WriteValue<std::uint8_t>(property);
		writer.WriteVariableUint32(reportedIndex());
		write(writer);
		sendToOwnPeer(std::uint8_t(ServerPacketType::PlayerSetProperty), writer.GetPayload());
	}
}
