// The server's side of bringing a peer into a running level: what it does when a peer is
// authenticated, and the records the joining client receives.

#include "Zelk2/Multiplayer/MpLevelHandler.h"

#include "Shared/Base/Format.h"
#include "Shared/Containers/SmallVector.h"
#include "Shared/IO/MemoryStream.h"
#include "Vorn/Graphics/RHI/DrawFlags.h"
#include "Zelk2/Actors/ActorBase.h"
#include "Zelk2/Actors/LightEmitter.h"
#include "Zelk2/Multiplayer/LevelPacketHandling.h"
#include "Zelk2/Multiplayer/LevelPackets.h"
#include "Zelk2/Multiplayer/NetworkManager.h"
#include "Zelk2/Multiplayer/PacketEncoding.h"
#include "Zelk2/Multiplayer/PacketWriter.h"
#include "Zelk2/Multiplayer/PeerDescriptor.h"
#include "Zelk2/Multiplayer/WebhookClient.h"
#include "Zelk2/Resources/Metadata.h"
#include "Zelk2/UI/InGameConsole.h"
#include "Zelk2/UI/TextFormatting.h"


using Haxel::Containers::SmallVector;
using Haxel::Containers::String;
using Haxel::Containers::StringView;

namespace Zelk2::Multiplayer
{
	using namespace PacketHandling;

	namespace
	{
		/** `PlayerNotice` kind of an arrival. */
		constexpr std::uint8_t NoticeConnected = 1;
		/** The webhook's colour of an arrival. */
		constexpr std::uint32_t PlayerConnectedColor = 0x6FCF97;
		/** Level flags of `LoadLevel`. */
		constexpr std::uint32_t ReforgedFlag = 0x01;
		constexpr std::uint32_t LedgeClimbFlag = 0x02;
		constexpr std::uint32_t EliminationFlag = 0x04;
		constexpr std::uint32_t SpectateFlag = 0x08;
		constexpr std::uint32_t PlayerStackingFlag = 0x10;
		/** Flags of a creation record. */
		constexpr std::uint8_t VisibleFlag = 0x04;
		constexpr std::uint8_t AnimationPausedFlag = 0x08;
		constexpr std::uint8_t FlippedXFlag = 0x10;
		constexpr std::uint8_t FlippedYFlag = 0x20;
		/** The state bit a client keeps only for collectibles. */
		constexpr std::uint32_t CollectibleOnlyState = 0x04;

		// Adds the bytes without a terminator, so the buffer's size is the exact length of the
		// text `OnPeerAuthenticated` hands to `BuildEmbed`.
		void appendText(SmallVector<char, 256>& buffer, StringView text)
		{
			buffer.append(text.data(), text.data() + text.size());
		}

		/** `value` truncated toward zero into `low`..`high`; not a number gives 0. */
		std::int32_t truncatedWithin(float value, std::int32_t low, std::int32_t high)
		{
			// Not a number differs even from itself. This test has to come first: such a value
			// fails both range tests below and would reach the cast, whose result is then
			// undefined.
			if (!(value == value)) {
				return 0;
			}
			if (value <= float(low)) {
				return low;
			}
			if (value >= float(high)) {
				return high;
			}
			// The bounds are handled before this cast because converting a float that an int32
			// can't hold is undefined. Within them the fraction is dropped: 300.7 gives 300 and
			// -2.9 gives -2.
			return std::int32_t(value);
		}

		/** The drawing mode a client knows for a pair of blending factors; any pair it does not know draws as alpha blending. */
		std::uint8_t drawingModeOf(std::uint32_t source, std::uint32_t destination)
		{
			namespace Factor = Vorn::RHI::BlendFactor;
			if (source == Factor::One && destination == Factor::Zero) {
				return 0;
			}
			if (source == Factor::One && destination == Factor::OneMinusSrcAlpha) {
				return 2;
			}
			if (source == Factor::SrcAlpha && destination == Factor::One) {
				return 3;
			}
			if (source == Factor::DstColor && destination == Factor::Zero) {
				return 4;
			}
			// SrcAlpha with OneMinusSrcAlpha has no test of its own and lands here together with
			// the unknown pairs.
			return 1;
		}

		// Writes at the stream's current position and doesn't empty it first. A caller that reuses
		// one stream must rewind it between records, as `syncPeerFullState` does.
		void appendPayload(Haxel::IO::MemoryStream& stream, const PacketWriter& writer)
		{
			const auto payload = writer.GetPayload();
			if (!payload.empty()) {
				stream.Write(payload.data(), std::int64_t(payload.size()));
			}
		}
	}

	// Returns true on every path, so this hook never turns a peer away. A peer without a
	// descriptor gets no announcement, but is still sent the list of required assets.
	bool MpLevelHandler::OnPeerAuthenticated(const Peer& peer)
	{
		if (_networkManager == nullptr) {
			return true;
		}
		if (std::shared_ptr<PeerDescriptor> descriptor = _networkManager->GetPeerDescriptor(peer)) {
			// `SynchronizePeers` does nothing for this state, so the peer gets no level data until
			// its state moves on to `LevelLoaded`. The `IsAuthenticated` flag which that walk also
			// tests is separate and isn't set here.
			descriptor->LevelState = PeerDescriptor::Authenticated;
			const String name = descriptor->PlayerName;

			// A peer chooses its name: its own tags would reach into the line's colour, so only the markup around it colours the line.
			String line = Haxel::format("\f[c:#d0705d]{}\f[/c] connected", StringView(UI::StripFormatting(name)));
			// The callback owns its line, so it needs none of this method's locals if it runs
			// later.
			InvokeAsync([line = std::move(line)]() { UI::InGameConsole::WriteLine(UI::MessageLevel::Info, line); });

			// Counted before the webhook's lock is taken: the two locks are never held together.
			const std::uint32_t peerCount = _networkManager->GetPeerCount();
			const std::uint32_t maxPlayerCount = _networkManager->GetServerConfigurationSnapshot()->MaxPlayerCount;
			// The lambda holds references to locals of this method, so `PostToWebhook` has to run
			// it before returning; a queued call would need copies.
			_networkManager->PostToWebhook([&](WebhookClient& webhook) {
				if (!webhook.IsEventEnabled(WebhookEventType::PlayerConnected)) {
					return;
				}
				SmallVector<char, 256> text;
				appendText(text, "\xF0\x9F\x93\xA5\xE2\x80\x83**");
				// Takes the name as the peer chose it, not the stripped one: the markup around it
				// here is `**`, not the console's `\f` tags, so it needs different treatment.
				WebhookClient::AppendEscapedName(text, name);
				appendText(text, "** joined the server");
				appendText(text, Haxel::format(" ({}/{})", peerCount, maxPlayerCount));
				webhook.Enqueue(webhook.BuildEmbed(StringView(text.data(), text.size()), PlayerConnectedColor));
			});

			sendPlayerNotice(peer, NoticeConnected, *descriptor);
		}

		// A starting capacity, not a limit: three assets reserve 4 + 3 * 64 = 196 bytes, and the
		// stream grows if their names need more.
		Haxel::IO::MemoryStream assets(std::int64_t(4 + 64 * _requiredAssets.size()));
		WriteRequiredAssets(assets);
		_networkManager->SendTo(peer, std::uint8_t(ServerPacketType::ValidateAssets), BytesOf(assets));
		return true;
	}

	// Tells the peers other than `about`. It uses `_networkManager` unchecked, so the caller must
	// have tested it.
	void MpLevelHandler::sendPlayerNotice(const Peer& about, std::uint8_t kind, const PeerDescriptor& descriptor)
	{
		const StringView name = descriptor.PlayerName;
		// Room for one byte of kind, at most ten of a var-uint64 and one more beside the name's
		// own bytes.
		PacketWriter notice(std::int64_t(12 + name.size()));
		notice.WriteValue<std::uint8_t>(kind);
		notice.WriteVariableUint64(GetPeerNoticeId(descriptor));
		notice.WriteShortText(name);
		_networkManager->SendToFiltered(IsOtherPeer(about), NetworkChannel::Main, std::uint8_t(ServerPacketType::PlayerNotice), notice.GetPayload());
	}

	void MpLevelHandler::WriteRequiredAssets(Haxel::IO::MemoryStream& stream) const
	{
		LevelPackets::Server::ValidateAssets packet;
		packet.Assets.reserve(_requiredAssets.size());
		// One request for each entry, in the list's order; duplicates are not merged.
		for (const RequiredAsset& asset : _requiredAssets) {
			packet.Assets.push_back(LevelPackets::Server::AssetRequest{std::uint8_t(asset.Type), asset.Name});
		}
		PacketWriter writer(std::int64_t(4 + 64 * _requiredAssets.size()));
		LevelPackets::WritePacket(writer, packet);
		appendPayload(stream, writer);
	}

	void MpLevelHandler::WriteLoadLevel(Haxel::IO::MemoryStream& stream) const
	{
		// The network and streaming threads write this record: they read the configuration through a snapshot.
		const std::shared_ptr<const ServerConfiguration> snapshot =
			(_networkManager != nullptr ? _networkManager->GetServerConfigurationSnapshot() : std::make_shared<const ServerConfiguration>());
		// The reference is valid only while `snapshot` is in scope. Reading every setting through
		// it keeps the record consistent when the configuration is replaced meanwhile.
		const ServerConfiguration& configuration = *snapshot;

		LevelPackets::Server::LoadLevel packet;
		// Each flag has its own bit, so they combine freely: a reforged level with spectating
		// gives 0x01 | 0x08 = 0x09, and player stacking below makes it 0x19.
		packet.LevelFlags = (_isReforged ? ReforgedFlag : 0) | (configuration.AllowLedgeClimb ? LedgeClimbFlag : 0) |
			(configuration.Elimination ? EliminationFlag : 0) | (configuration.EnableSpectate ? SpectateFlag : 0);
		if (IsPlayerStackingOn(configuration)) {
			packet.LevelFlags |= PlayerStackingFlag;
		}
		// Relaxed order is enough, as only the value itself is needed and no other data is read on
		// the strength of it.
		packet.RoundState = _levelState.load(std::memory_order_relaxed);
		packet.GameMode = std::uint8_t(configuration.GameMode);
		packet.Reserved = 0;
		packet.LevelName = _levelFileName;
		packet.InitialPlayerHealth = configuration.InitialPlayerHealth;
		packet.MaxGameTimeSecs = std::uint32_t(configuration.MaxGameTimeSecs);
		packet.TotalKills = std::uint32_t(configuration.TotalKills);
		packet.TotalLaps = std::uint32_t(configuration.TotalLaps);
		packet.TotalTreasureCollected = std::uint32_t(configuration.TotalTreasureCollected);
		packet.AllowedPlayerTypes = configuration.AllowedPlayerTypes;

		PacketWriter writer(std::int64_t(29 + _levelFileName.size()));
		LevelPackets::WritePacket(writer, packet);
		appendPayload(stream, writer);
	}

	void MpLevelHandler::WritePlayerCarryOver(Haxel::IO::MemoryStream& stream, const PlayerCarryOver& carryOver)
	{
		LevelPackets::Server::CarryOver record;
		record.CurrentWeapon = carryOver.CurrentWeapon;
		record.Lives = carryOver.Lives;
		record.FoodEaten = carryOver.FoodEaten;
		record.Score = carryOver.Score;
		// These copies run for the length of the source array, so the record's arrays must never
		// be shorter than those of `PlayerCarryOver`.
		std::copy(std::begin(carryOver.Gems), std::end(carryOver.Gems), std::begin(record.Gems));
		std::copy(std::begin(carryOver.Ammo), std::end(carryOver.Ammo), std::begin(record.Ammo));
		std::copy(std::begin(carryOver.WeaponUpgrades), std::end(carryOver.WeaponUpgrades), std::begin(record.WeaponUpgrades));
		PacketWriter writer(64);
		LevelPackets::WritePacket(writer, record);
		appendPayload(stream, writer);
	}

	// The id is the player index for a player and the `ActorID` of `_remotingActors` for other
	// actors, as `syncPeerFullState` passes them. `actor` must not be null.
	void MpLevelHandler::WriteRemoteActorCreation(Haxel::IO::MemoryStream& stream, std::uint32_t actorId, Actors::ActorBase* actor)
	{
		const Actors::ActorBase::ActorRenderer& renderer = actor->_renderer;
		LevelPackets::Server::CreateRemoteActor record;
		record.ActorId = actorId;
		record.Flags = std::uint8_t((renderer.IsVisitEnabled() ? VisibleFlag : 0) | (renderer._paused ? AnimationPausedFlag : 0) |
			(renderer.IsFlippedX() ? FlippedXFlag : 0) | (renderer.IsFlippedY() ? FlippedYFlag : 0));
		record.PositionX = ToWhole(actor->_position.X);
		record.PositionY = ToWhole(actor->_position.Y);
		record.Depth = std::int32_t(renderer.GetLayer());
		record.State = std::uint32_t(actor->_state);
		// For example, state 0x07 of an actor that isn't collectible is sent as 0x03.
		if (!actor->IsCollectible()) {
			record.State &= ~CollectibleOnlyState;
		}
		if (actor->_metadata != nullptr) {
			record.MetadataPath = actor->_metadata->Path;
		}
		// A running transition covers the animation beneath it, so it is the one to send; with
		// neither, the state is 0.
		const Resources::AnimationEntry* shown = (actor->_transition != nullptr ? actor->_transition : actor->_animation);
		record.AnimationState = (shown != nullptr ? shown->State : 0);
		record.Rotation = ToAngle16(renderer.GetRotation());
		record.ScaleX = renderer.GetScale().X;
		record.ScaleY = renderer.GetScale().Y;
		record.RendererType = std::uint8_t(renderer.GetRendererType());
		const Vorn::Material& material = renderer.GetRenderCommand().GetMaterial();
		record.BlendingMode = drawingModeOf(material.GetSrcBlendingFactor(), material.GetDestBlendingFactor());

		// `MaxReceivedLights` is only the vector's inline room. An actor may emit more, and
		// `WriteLightEmitters` then thins them out.
		SmallVector<Actors::LightEmitter, MaxReceivedLights> lights;
		actor->OnEmitPrimaryLights(lights);
		// One count byte and at most 12 bytes a light: 2 + 2 for the offset, 1 + 1 for intensity
		// and brightness, 2 + 2 for the radii and 2 for an extent.
		Haxel::IO::MemoryStream lightList(std::int64_t(1 + 12 * MaxReceivedLights));
		WriteLightEmitters(lightList, actor->_position, lights.data(), std::uint32_t(lights.size()));
		record.Lights = BytesOf(lightList);

		// The same allowance as `RemoteActorCapacity`, which sizes the shared buffer of
		// `syncPeerFullState`; change both together.
		PacketWriter writer(std::int64_t(230 + record.MetadataPath.size()));
		LevelPackets::WritePacket(writer, record);
		appendPayload(stream, writer);
	}

	// Replaces whatever the buffer held, unlike the record writers above, which append. Don't pass
	// a stream whose content is still needed.
	void MpLevelHandler::WriteLightEmitters(Haxel::IO::MemoryStream& buffer, Vorn::Vector2f origin, const Actors::LightEmitter* lights, std::uint32_t count)
	{
		static_cast<void>(buffer.SetSize(0));
		static_cast<void>(buffer.Seek(0, Haxel::IO::SeekOrigin::Begin));
		const std::uint32_t sent = (count < MaxReceivedLights ? count : MaxReceivedLights);
		buffer.WriteValue<std::uint8_t>(std::uint8_t(sent));
		// With 40 lights and room for 16, i = 1 takes light 1 * 40 / 16 = 2 and i = 15 takes light
		// 37. When all fit, the index is i itself. With no lights the loop doesn't run, so nothing
		// is divided by zero.
		for (std::uint32_t i = 0; i < sent; i++) {
			// With more lights than a list holds, every one of `sent` equal parts gives its first.
			const Actors::LightEmitter& light = lights[std::uint64_t(i) * count / sent];
			// Offsets from the actor fit 16 bits where level positions may not: a light at 40100.5
			// on an actor at 40000 is written as 100.
			buffer.WriteValue<std::int16_t>(std::int16_t(truncatedWithin(light.Pos.X - origin.X, -32768, 32767)));
			buffer.WriteValue<std::int16_t>(std::int16_t(truncatedWithin(light.Pos.Y - origin.Y, -32768, 32767)));
			// Scaled to a byte: 0.5 becomes 127, and anything from 1.0 up becomes 255.
			buffer.WriteValue<std::uint8_t>(std::uint8_t(truncatedWithin(light.Intensity * 255.0f, 0, 255)));
			buffer.WriteValue<std::uint8_t>(std::uint8_t(truncatedWithin(light.Brightness * 255.0f, 0, 255)));
			const std::uint16_t extent = std::uint16_t(truncatedWithin(light.Extent, 0, 65535));
			// Capped at 15 bits, not 16, to leave the top bit free for the flag joined to it
			// below.
			const std::uint16_t nearRadius = std::uint16_t(truncatedWithin(light.RadiusNear, 0, 32767));
			buffer.WriteValue<std::uint16_t>(std::uint16_t(nearRadius | (extent != 0 ? LightHasExtent : 0)));
			buffer.WriteValue<std::uint16_t>(std::uint16_t(truncatedWithin(light.RadiusFar, 0, 65535)));
			// Both the flag and this test use the truncated extent, so they always agree: 0.9
			// becomes 0 and sends neither. A reader has to check the flag to know whether the
			// light takes 10 or 12 bytes.
			if (extent != 0) {
				buffer.WriteValue<std::uint16_t>(extent);
			}
		}
	}
}
