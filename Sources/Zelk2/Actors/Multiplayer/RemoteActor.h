#pragma once

// A client's mirror of an actor the server replicates: an actor without physics that shows the
// server's actor with the server's metadata, animation, rotation, blending and lights, and moves
// smoothly between the server's position updates by drawing 64 ms behind them. A mirror of another
// participant's player also shows its shield, sugar rush, rev-up dust and fur colours.

#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/StringView.h"
#include "Zelk2/Actors/ActorBase.h"
#include "Zelk2/Actors/Collectibles/CollectibleBase.h"
#include "Zelk2/Actors/LightEmitter.h"
#include "Zelk2/Actors/Player/Player.h"

#include <cstdint>
#include <memory>

namespace Vorn
{
	class SpinLock;
}

namespace Zelk2::Actors::Multiplayer
{
	class RemoteActor : public ActorBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::RemoteActor, ActorBase)

		/** Entries of the position history. */
		static constexpr std::int32_t HistoryLength = 8;
		/** The history is a ring of a power of two: an index wraps with this mask. */
		static constexpr std::int32_t HistoryMask = HistoryLength - 1;
		static_assert((HistoryLength & HistoryMask) == 0);
		/** How far behind the server's updates a mirror is drawn. */
		static constexpr std::int64_t InterpolationDelayMs = 64;
		/** The state bits the server decides; the mirror keeps the rest of its own. */
		static constexpr std::uint32_t ServerStateMask = 0x0E860204u;

		/** One received position and when it came (milliseconds of the monotonic clock). */
		struct HistoryEntry
		{
			std::int64_t Time = 0;
			Vorn::Vector2f Pos;
		};

		RemoteActor();
		~RemoteActor() override;

		/** The mirror that `actor` is; null for any other actor and for null. */
		static RemoteActor* FromActor(ActorBase* actor);

		bool OnActivated(const ActorActivationDetails& details) override;
		void OnAttached(ActorBase* owner) override;
		void OnDetached(ActorBase* owner) override;
		void OnUpdate(float timeMult) override;
		bool OnDraw(Vorn::RenderQueue& queue) override;
		void OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights) override;

		/**
			Takes the server's look of the actor: metadata (palette-indexed with a fur colour), animation,
			the server's state bits, blending and renderer type, rotation in radians (folded into one
			turn either way), then the flag byte. The scale is not applied.
		*/
		virtual void SyncWithServer(std::uint8_t flags, std::uint32_t stateBits, Haxel::Containers::StringView metadataPath, AnimState animation,
			float rotation, float scaleX, float scaleY, std::int32_t rendererType, std::int32_t blendingMode);

		/** The flag byte of a creation or state-update record: visible, paused, facing, vertical mirroring, history restart. */
		void ApplyServerState(std::uint8_t flags);
		/** A participant's fur colour; 0 none. A change reloads the metadata palette-indexed and keeps the animation shown. */
		void SetFurColor(std::uint32_t color);
		std::uint32_t GetFurColor() const
		{
			return _furColor;
		}
		/** Takes `metadata` (already requested as GetFurColor() says) and re-derives palette and blending. */
		void ApplyMetadata(Resources::Metadata* metadata);
		/** Re-derives the palette slot and the blending from the metadata, the fur colour and the mode. Nothing without graphics. */
		void RefreshAppearance();
		/** Sets the renderer's blending factors of the blending mode where they differ; a mode outside 0 to 4 leaves them. */
		void ApplyBlendingMode();
		/** Appends a received position, stamped `timeMs`, and advances the write index. */
		void AddHistoryEntry(std::int64_t timeMs, const Vorn::Vector2f& pos);
		/** Every history entry becomes (`timeMs`, the newest position): the mirror stops there and slides anew from it. */
		void RestartHistory(std::int64_t timeMs);
		/**
			Where the history puts the mirror at render time `renderTimeMs`; false when that time lies past
			the newest entry (the mirror then stays where it is). More than a history's worth of updates
			within the delay extrapolates the oldest two backwards.
		*/
		bool InterpolateHistory(std::int64_t renderTimeMs, Vorn::Vector2f& pos) const noexcept;
		/** The character whose palette recolours sprites of the metadata file `path`: Zelk for any other. */
		static PlayerType PlayerTypeOfMetadata(Haxel::Containers::StringView path) noexcept;

		/** The position history; the newest entry is the one before the write index, cyclically. */
		HistoryEntry _history[HistoryLength];
		std::int32_t _historyIndex = 0;
		AnimState _serverAnimation = AnimState(0);
		bool _attached = false;
		/** Electro's mirror only: an invisible mirror's new position does not restart its history. */
		bool _interpolateWhileInvisible = false;
		std::uint32_t _furColor = 0;
		/** Palette slot x 256, or -1 while the mirror holds none; the resolver's table counts the holders. */
		std::int32_t _paletteOffset = -1;
		/** 0 to 4, as the creation packet gives it. */
		std::int32_t _blendingMode = 1;
		ShieldType _shieldType = ShieldType::None;
		float _shieldTime = 0.0f;
		/** The shield's two overlay commands, made on its first drawing. */
		Player::ShieldCommands _shieldOverlay;
		/** A mirror attached to this one that follows it (a player's copter). */
		std::shared_ptr<ActorBase> _child;
		float _sugarRushLeft = 0.0f;
		float _sparkleCooldown = 0.0f;
		float _revUpTime = 0.0f;
		float _revUpParticleCooldown = 0.0f;
		/** Positions relative to the mirror. */
		Haxel::Containers::SmallVector<LightEmitter, 0> _lights;
		Haxel::Containers::SmallVector<Collectibles::GlowPoint, 0> _glowPoints;

	private:
		/** The level's remote-actor lock in a multiplayer level; null elsewhere, where nothing writes the history on another thread. */
		Vorn::SpinLock* _remoteActorsLock = nullptr;

		/** Takes `metadata` in place of the current one, showing the same state again, then RefreshAppearance(). */
		void ReplaceMetadata(Resources::Metadata* metadata);
		void UpdateSugarRush(float timeMult);
		void UpdateRevUp(float timeMult);
	};
}
