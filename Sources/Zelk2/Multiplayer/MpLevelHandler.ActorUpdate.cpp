// The server's periodic update of every player and replicated actor: what changed since the last one
// (everything when a full update is forced), compressed as raw deflate and sent to the peers in game,
// unsequenced unless it is a full one.

#include "Zelk2/Multiplayer/MpLevelHandler.h"

#include "Shared/Base/Log.h"
#include "Shared/Containers/SmallVector.h"
#include "Shared/IO/Compression/DeflateStream.h"
#include "Shared/IO/MemoryStream.h"
#include "Zelk2/Actors/ActorBase.h"
#include "Zelk2/Actors/LightEmitter.h"
#include "Zelk2/Actors/Multiplayer/MpPlayer.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Multiplayer/NetworkManager.h"
#include "Zelk2/Multiplayer/PacketEncoding.h"
#include "Zelk2/Multiplayer/PacketTypes.h"
#include "Zelk2/Resources/Metadata.h"

#include <algorithm>
#include <limits>

using Haxel::Containers::ArrayView;
using Haxel::Containers::SmallVector;
using Haxel::IO::MemoryStream;

namespace Zelk2::Multiplayer
{
	namespace
	{
		// Entry flags.
		constexpr std::uint8_t PositionFollows = 0x01;
		constexpr std::uint8_t AppearanceFollows = 0x02;
		constexpr std::uint8_t Visible = 0x04;
		constexpr std::uint8_t FrozenLook = 0x08;
		constexpr std::uint8_t FlippedX = 0x10;
		constexpr std::uint8_t FlippedY = 0x20;
		/** Players only: the one-shot mark. */
		constexpr std::uint8_t OneShot = 0x40;
		constexpr std::uint8_t LightsFollow = 0x80;
		/** The lowest bit of the entry count: the update is full. */
		constexpr std::uint32_t FullUpdateBit = 1;

		/** Bytes per entry and of the header the body reserves. */
		constexpr std::int64_t EntryCapacity = 24;
		constexpr std::int64_t HeaderCapacity = 8;
		constexpr std::int64_t CompressedCapacity = 1024;
		constexpr std::int32_t CompressionLevel = 9;
		/** A light list: its count byte and at most 16 records of up to 12 bytes. */
		constexpr std::int64_t LightListCapacity = 1 + 16 * 12;

		/** What an entry shows of its actor, in the forms the update carries. */
		struct Appearance
		{
			std::uint32_t Animation;
			std::uint16_t Rotation;
			std::uint16_t ScaleX;
			std::uint16_t ScaleY;
			std::uint8_t RendererType;
		};

		Appearance appearanceOf(const Actors::ActorBase& actor)
		{
			const Actors::ActorBase::ActorRenderer& renderer = actor._renderer;
			const Resources::AnimationEntry* shown = (actor._transition != nullptr ? actor._transition : actor._animation);
			const std::uint8_t rendererType = std::uint8_t(renderer.GetRendererType());
			// Clients draw no outline of a remote actor: the outline is this side's own highlight.
			return Appearance{(shown != nullptr ? std::uint32_t(shown->State) : 0), ToAngle16(renderer.GetRotation()), ToHalf(renderer.GetScale().X),
				ToHalf(renderer.GetScale().Y), std::uint8_t(rendererType == std::uint8_t(Actors::RendererType::Outline) ? 0 : rendererType)};
		}

		std::uint8_t lookFlagsOf(const Actors::ActorBase& actor)
		{
			const Actors::ActorBase::ActorRenderer& renderer = actor._renderer;
			return std::uint8_t((renderer.IsVisitEnabled() ? Visible : 0) | (actor._freezeFrames > 0.0f ? FrozenLook : 0) |
				(renderer.IsFlippedX() ? FlippedX : 0) | (renderer.IsFlippedY() ? FlippedY : 0));
		}

		void writeAppearance(MemoryStream& body, const Appearance& appearance)
		{
			body.WriteVariableUint32(appearance.Animation);
			body.WriteValue<std::uint16_t>(appearance.Rotation);
			body.WriteValue<std::uint16_t>(appearance.ScaleX);
			body.WriteValue<std::uint16_t>(appearance.ScaleY);
			body.WriteValue<std::uint8_t>(appearance.RendererType);
		}

		ArrayView<const std::uint8_t> bytesOf(const MemoryStream& stream)
		{
			return ArrayView<const std::uint8_t>(stream.GetBuffer(), std::size_t(stream.GetSize()));
		}

		bool sameBytes(ArrayView<const std::uint8_t> bytes, const SmallVector<std::uint8_t, 0>& kept)
		{
			if (bytes.size() != kept.size()) {
				return false;
			}
			// Most lists are a count byte alone: no call for those.
			return (bytes.size() == 1 ? bytes[0] == kept[0] : std::equal(bytes.begin(), bytes.end(), kept.begin()));
		}

		void keep(SmallVector<std::uint8_t, 0>& kept, ArrayView<const std::uint8_t> bytes)
		{
			kept.clear();
			kept.append(bytes.begin(), bytes.end());
		}

		void writeBytes(MemoryStream& body, ArrayView<const std::uint8_t> bytes)
		{
			if (!bytes.empty()) {
				body.Write(bytes.data(), std::int64_t(bytes.size()));
			}
		}

		/** The light list of an actor that shines no light: its count byte alone. */
		constexpr std::uint8_t NoLights[1] = {0};

		/**
			The actor's primary lights as a light list relative to its position, written into `list` when it
			has any. Most replicated actors shine none, and their list is the same byte every tick.
		*/
		ArrayView<const std::uint8_t> lightsOf(Actors::ActorBase& actor, MemoryStream& list)
		{
			SmallVector<Actors::LightEmitter, 16> lights;
			actor.OnEmitPrimaryLights(lights);
			if (lights.empty()) {
				return ArrayView<const std::uint8_t>(NoLights, 1);
			}
			MpLevelHandler::WriteLightEmitters(list, actor._position, lights.data(), std::uint32_t(lights.size()));
			return bytesOf(list);
		}
	}

	void MpLevelHandler::WriteActorUpdateBody(MemoryStream& body)
	{
		static_cast<void>(body.SetSize(0));
		static_cast<void>(body.Seek(0, Haxel::IO::SeekOrigin::Begin));
		const bool full = _forceFullUpdate.load(std::memory_order_acquire);

		std::uint32_t players = 0;
		for (const Actors::Player* player : _players) {
			if (player->_playerType != Actors::PlayerType::Spectator) {
				players++;
			}
		}
		body.WriteVariableUint32(_actorUpdateSequence);
		// A level's age in frames is never negative and stays far below 2^64; the guard keeps the conversion defined whatever it holds.
		const float elapsed = _elapsedFrames;
		body.WriteVariableUint64(elapsed > 0.0f ? (elapsed < 1.8e19f ? std::uint64_t(elapsed) : std::numeric_limits<std::uint64_t>::max()) : 0);

		Vorn::SpinLock::Guard guard(_lock);
		const std::uint32_t entries = players + std::uint32_t(_remotingActors.size());
		body.WriteVariableUint32((entries << 1) | (full ? FullUpdateBit : 0));
		// One scratch list for every entry: a list per entry was an allocation per actor and tick.
		MemoryStream lights(LightListCapacity);
		for (Actors::Player* player : _players) {
			if (player->_playerType != Actors::PlayerType::Spectator) {
				writePlayerEntry(body, lights, player, full);
			}
		}
		for (auto& [actor, info] : _remotingActors) {
			writeActorEntry(body, lights, actor, info, full);
		}
	}

	void MpLevelHandler::writePlayerEntry(MemoryStream& body, MemoryStream& lights, Actors::Player* player, bool full)
	{
		Actors::Multiplayer::MpPlayer* mpPlayer = Actors::Multiplayer::MpPlayer::FromActor(player);
		const ArrayView<const std::uint8_t> lightBytes = lightsOf(*player, lights);
		// A player of no multiplayer kind keeps no record of its lights: they go with full updates only.
		const bool sendLights = (full || (mpPlayer != nullptr && !sameBytes(lightBytes, mpPlayer->_lastSentLights)));

		std::uint8_t flags = std::uint8_t(PositionFollows | AppearanceFollows | lookFlagsOf(*player));
		if (mpPlayer != nullptr && mpPlayer->_oneShotUpdate) {
			flags |= OneShot;
			mpPlayer->_oneShotUpdate = false;
		}
		if (sendLights) {
			flags |= LightsFollow;
		}
		body.WriteVariableUint32(std::uint32_t(player->_playerIndex));
		body.WriteValue<std::uint8_t>(flags);
		body.WriteValue<std::int32_t>(ToFixed512(player->_position.X));
		body.WriteValue<std::int32_t>(ToFixed512(player->_position.Y));
		writeAppearance(body, appearanceOf(*player));
		if (sendLights) {
			writeBytes(body, lightBytes);
			if (mpPlayer != nullptr) {
				keep(mpPlayer->_lastSentLights, lightBytes);
			}
		}
	}

	void MpLevelHandler::writeActorEntry(MemoryStream& body, MemoryStream& lights, Actors::ActorBase* actor, RemotingActorInfo& info, bool full)
	{
		const std::int32_t x = ToFixed512(actor->_position.X);
		const std::int32_t y = ToFixed512(actor->_position.Y);
		const Appearance appearance = appearanceOf(*actor);
		const bool sendPosition = (full || x != info.LastPosX || y != info.LastPosY);
		const bool sendAppearance = (full || appearance.Animation != info.LastAnimation || appearance.Rotation != info.LastRotation ||
			appearance.ScaleX != info.LastScaleX || appearance.ScaleY != info.LastScaleY || appearance.RendererType != info.LastRendererType);

		bool sendLights = false;
		ArrayView<const std::uint8_t> lightBytes;
		if (!info.LightsOff) {
			lightBytes = lightsOf(*actor, lights);
			sendLights = (full || !sameBytes(lightBytes, info.LastLights));
		}

		const std::uint8_t flags = std::uint8_t(lookFlagsOf(*actor) | (sendPosition ? PositionFollows : 0) | (sendAppearance ? AppearanceFollows : 0) |
			(sendLights ? LightsFollow : 0));
		body.WriteVariableUint32(info.ActorID);
		body.WriteValue<std::uint8_t>(flags);
		if (sendPosition) {
			body.WriteValue<std::int32_t>(x);
			body.WriteValue<std::int32_t>(y);
			info.LastPosX = x;
			info.LastPosY = y;
		}
		if (sendAppearance) {
			writeAppearance(body, appearance);
			info.LastAnimation = appearance.Animation;
			info.LastRotation = appearance.Rotation;
			info.LastScaleX = appearance.ScaleX;
			info.LastScaleY = appearance.ScaleY;
			info.LastRendererType = appearance.RendererType;
		}
		if (sendLights) {
			writeBytes(body, lightBytes);
			keep(info.LastLights, lightBytes);
		}
	}

	bool MpLevelHandler::CompressActorUpdate(ArrayView<const std::uint8_t> body, MemoryStream& compressed)
	{
		static_cast<void>(compressed.SetSize(0));
		static_cast<void>(compressed.Seek(0, Haxel::IO::SeekOrigin::Begin));
		Haxel::IO::Compression::DeflateWriter writer(compressed, CompressionLevel, true);
		const bool written = (body.empty() || writer.Write(body.data(), std::int64_t(body.size())) == std::int64_t(body.size()));
		const bool valid = writer.IsValid();
		writer.Dispose();
		return written && valid && compressed.IsValid();
	}

	void MpLevelHandler::SendActorUpdate()
	{
		if (_networkManager == nullptr) {
			return;
		}
		const bool full = _forceFullUpdate.load(std::memory_order_acquire);
		MemoryStream body(EntryCapacity * std::int64_t(_players.size() + _remotingActors.size()) + HeaderCapacity);
		WriteActorUpdateBody(body);
		MemoryStream compressed(CompressedCapacity);
		if (!CompressActorUpdate(bytesOf(body), compressed)) {
			LOGW("[MP] ServerPacketType::UpdateAllActors - Cannot compress {} bytes", body.GetSize());
			return;
		}
		_networkManager->SendToFiltered(IsPeerInGame(), full ? NetworkChannel::Main : NetworkChannel::UnreliableUpdates,
			std::uint8_t(ServerPacketType::UpdateAllActors), bytesOf(compressed));
	}
}
