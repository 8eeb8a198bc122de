#pragma once

// The level as actors, the HUD, the console and the menus see it. Every actor reaches the level
// only through this interface; the single-player level handler implements it, and the multiplayer
// level handler overrides its hooks to replicate what happens to its peers.

#include "Shared/Containers/ArrayView.h"
#include "Shared/Containers/Function.h"
#include "Shared/Containers/StringView.h"
#include "Vorn/Base/TypeId.h"
#include "Vorn/Primitives/AABB.h"
#include "Vorn/Primitives/Rect.h"
#include "Vorn/Primitives/Vector2.h"
#include "Vorn/Primitives/Vector3.h"
#include "Zelk2/AnimState.h"
#include "Zelk2/EventType.h"
#include "Zelk2/ExitType.h"
#include "Zelk2/PlayerAction.h"
#include "Zelk2/WeatherType.h"

#include <cstdint>
#include <memory>

namespace Haxel::IO
{
	class Stream;
}

namespace Vorn
{
	class AudioBuffer;
	class AudioBufferPlayer;
}

namespace Zelk2
{
	class LevelInitialization;
}

namespace Zelk2::Actors
{
	class ActorBase;
	class Player;
	enum class ParticleDebrisEffect : std::uint8_t;
}

namespace Zelk2::Events
{
	class EventMap;
	class EventSpawner;
}

namespace Zelk2::Tiles
{
	class TileMap;
	struct TileCollisionParams;
}

namespace Zelk2
{
	/**
		The first operations of the level handler. A level is never destroyed through this
		interface: through its own type or its screen base. Every operation runs on the main thread.
	*/
	class ILevelHandler
	{
	public:
		/** RuntimeCast(): the level adjusted to the class of `typeId`, or null. */
		VORN_TYPE_ID(RuntimeCast, 0x279F63D9B35ADB57ull)

		/** Visits actors; returning false stops the visit. */
		using ActorCallback = Haxel::Containers::Function<bool(Actors::ActorBase*)>;

		/** Starts a level, or restores it when the record carries a level state. */
		virtual bool Initialize(const LevelInitialization& levelInit) = 0;
		/** Resumes a suspended game from the level part of the resume file. */
		virtual bool Initialize(Haxel::IO::Stream& src, std::uint16_t version) = 0;

		virtual Events::EventSpawner* GetEventSpawner() = 0;
		/** Null until a level is attached. */
		virtual Events::EventMap* GetEventMap() = 0;
		/** Null until a level is attached. */
		virtual Tiles::TileMap* GetTileMap() = 0;
		/** 1 easy, 2 normal, 3 hard. */
		virtual std::uint8_t GetDifficulty() const = 0;
		/** Runs on this machine alone: single player or a local split-screen session. */
		virtual bool IsLocalSession() const = 0;
		virtual bool IsServer() const = 0;
		virtual bool IsPausable() const = 0;
		virtual bool IsReforged() const = 0;
		virtual bool IsSugarRushAllowed() const = 0;
		virtual bool IsEventTypeAllowed(EventType eventType) const = 0;
		virtual bool CanPlayersStack() const = 0;
		/** The area the characters may occupy: x and width limited by the camera, y 0 and the level height. */
		virtual Vorn::Recti GetCameraLimitX() const = 0;
		/** Frames of 1/60 s since the level started. */
		virtual float GetElapsedFrames() const = 0;
		virtual float GetGravity() const = 0;
		/** The y of the water surface; the largest float when the level has no water. */
		virtual float GetWaterLevel() const = 0;
		/** Frames of invulnerability after a hurting contact. */
		virtual float GetHurtInvulnerableTime() const = 0;
		/** The active boss's health; false without a boss or with a maximum that cannot be shown. */
		virtual bool GetBossHealth(std::int32_t& health, std::int32_t& maxHealth) = 0;

		/** Every live actor, players included. */
		virtual Haxel::Containers::ArrayView<const std::shared_ptr<Actors::ActorBase>> GetActors() = 0;
		/** The players in spawn order. */
		virtual Haxel::Containers::ArrayView<Actors::Player* const> GetPlayers() = 0;
		/** The player `player` would land on within this frame, for stacking; null when none. */
		virtual Actors::Player* FindPlayerToStandOn(Actors::Player* player, float timeMult) = 0;
		/** The colour to recolour a player's sprites with. */
		virtual std::uint32_t GetPlayerPalette(Actors::Player* player, std::uint32_t palette) = 0;
		/** Whether GetPlayerPalette() is taken regardless of the preference. */
		virtual bool IsPlayerPaletteForced(Actors::Player* player) = 0;
		virtual float GetDefaultAmbientLight() const = 0;
		/** The ambient light the view of `player` fades towards; 0 when no view follows it. */
		virtual float GetAmbientLight(Actors::Player* player) = 0;
		/** Sets the ambient light of `player`'s view; during the level's first frames also its current brightness. */
		virtual void SetAmbientLight(Actors::Player* player, float value) = 0;

		/** Hands a new actor to the level, which owns it from then on. */
		virtual void AddActor(std::shared_ptr<Actors::ActorBase> actor) = 0;
		/**
			Plays `buffer` for `self` at `pos` (or relative to the listener); `flags` bit 1 loops it. The level
			keeps the sound until it ends; empty without a buffer.
		*/
		virtual std::shared_ptr<Vorn::AudioBufferPlayer> PlaySfx(Actors::ActorBase* self, Haxel::Containers::StringView identifier,
			Vorn::AudioBuffer* buffer, const Vorn::Vector3f& pos, bool sourceRelative, std::uint32_t flags, float gain, float pitch) = 0;
		virtual void StopSfx(Actors::ActorBase* self, Haxel::Containers::StringView identifier, Vorn::AudioBufferPlayer* sound) = 0;
		/** Plays a sound of the level's common sounds. */
		virtual std::shared_ptr<Vorn::AudioBufferPlayer> PlayCommonSfx(Haxel::Containers::StringView identifier, const Vorn::Vector3f& pos,
			float gain, float pitch) = 0;
		virtual void SnapCameraToPlayer(Actors::ActorBase* target, bool fast) = 0;
		/** Whether `box` is free of tiles and solid actors for `self`; `collider` receives the blocking actor. */
		virtual bool IsPositionEmpty(Actors::ActorBase* self, const Vorn::AABBf& box, Tiles::TileCollisionParams& params,
			Actors::ActorBase** collider) = 0;
		virtual void ForEachActorInBox(Actors::ActorBase* self, const Vorn::AABBf& box, ActorCallback&& callback) = 0;
		virtual void ForEachActorInRadius(float x, float y, float radius, ActorCallback&& callback) = 0;
		virtual void ForEachPlayerInBox(const Vorn::AABBf& box, ActorCallback&& callback) = 0;
		/** Hands an event an actor met to the level and to every actor. */
		virtual void BroadcastTriggeredEvent(Actors::ActorBase* initiator, EventType eventType, const std::uint8_t* eventParams) = 0;
		/** Starts the countdown to the next level; an empty name takes the level's own next level. */
		virtual void BeginLevelChange(Actors::ActorBase* initiator, ExitType exitType, Haxel::Containers::StringView nextLevel) = 0;
		virtual bool CanChangeToLevel(ExitType exitType, Haxel::Containers::StringView nextLevel) = 0;
		/** Sends a remote call of `self` to the peers. */
		virtual void SendPacket(const Actors::ActorBase* self, Haxel::Containers::ArrayView<const std::uint8_t> data) = 0;
		virtual void HandleBossActivated(Actors::ActorBase* boss, Actors::ActorBase* initiator) = 0;
		virtual void HandleLevelChange(LevelInitialization&& levelInit) = 0;
		virtual void HandleGameOver(Actors::Player* player) = 0;
		/** The player's dying has ended; true when it comes back at its checkpoint at once. */
		virtual bool HandlePlayerDied(Actors::Player* player, Actors::ActorBase* collider) = 0;
		virtual void HandlePlayerWarped(Actors::Player* player, const Vorn::Vector2f& prevPos, WarpFlags flags) = 0;
		virtual void HandlePlayerPositionChanged(Actors::Player* player) = 0;
		/** An actor changed `player`'s speed or forces from outside; a server sends that player's state at once. */
		virtual void HandlePlayerPushed(Actors::Player* player) = 0;
		virtual void HandlePlayerCoins(Actors::Player* player, std::int32_t prevCount, std::int32_t newCount) = 0;
		virtual void HandlePlayerGems(Actors::Player* player, std::uint8_t gemType, std::int32_t prevCount, std::int32_t newCount) = 0;
		virtual void ActivateCheckpoint(Actors::Player* player, const Vorn::Vector2f& pos) = 0;
		virtual void ReturnToCheckpoint(Actors::Player* player) = 0;
		virtual void ActivateSugarRush(Actors::Player* player) = 0;
		virtual void HandleCreateParticleDebrisOnPerish(const Actors::ActorBase* self, Actors::ParticleDebrisEffect effect,
			const Vorn::Vector2f& speed) = 0;
		virtual void HandleCreateSpriteDebris(const Actors::ActorBase* self, AnimState state, std::int32_t count) = 0;
		virtual void ShowLevelText(Haxel::Containers::StringView text) = 0;
		/** Text `textId` of the level, or its `index`-th piece between `delimiter`s. */
		virtual Haxel::Containers::StringView GetLevelText(std::uint32_t textId, std::int32_t index, std::uint32_t delimiter) = 0;
		virtual void OverrideLevelText(std::uint32_t textId, Haxel::Containers::StringView value) = 0;
		virtual Vorn::Vector2f GetCameraPos(Actors::Player* player) = 0;
		virtual void LimitCameraView(Actors::Player* player, const Vorn::Vector2f& playerPos, std::int32_t left, std::int32_t width) = 0;
		virtual void OverrideCameraView(Actors::Player* player, float x, float y, bool topLeft) = 0;
		virtual void ShakeCameraView(Actors::Player* player, float duration) = 0;
		virtual void ShakeCameraViewNear(const Vorn::Vector2f& pos, float duration) = 0;
		virtual bool GetTrigger(std::uint8_t triggerId) = 0;
		virtual void SetTrigger(std::uint8_t triggerId, bool newState) = 0;
		virtual void SetWeather(WeatherType type, std::uint8_t intensity) = 0;
		virtual bool BeginPlayMusic(Haxel::Containers::StringView path, bool setDefault, bool forceReload) = 0;
		virtual bool IsActionPressed(Actors::Player* player, PlayerAction action, bool includeGamepads) = 0;
		virtual bool IsActionPressedEx(Actors::Player* player, PlayerAction action, bool includeGamepads, bool& isGamepad) = 0;
		virtual bool IsActionHit(Actors::Player* player, PlayerAction action, bool includeGamepads) = 0;
		virtual bool IsActionHitEx(Actors::Player* player, PlayerAction action, bool includeGamepads, bool& isGamepad) = 0;
		/** -1 to 1, negative to the left. */
		virtual float GetHorizontalAxis(Actors::Player* player) = 0;
		/** -1 to 1, negative upwards. */
		virtual float GetVerticalAxis(Actors::Player* player) = 0;
		virtual void PlayerExecuteRumble(Actors::Player* player, Haxel::Containers::StringView effectName) = 0;

		/** The level as `T` when it is one (answers T::TypeId), else null. */
		template<class T>
		T* As()
		{
			return static_cast<T*>(RuntimeCast(T::TypeId));
		}

	protected:
		ILevelHandler() = default;
		/** Not virtual: a level is destroyed through its own type or its screen base. */
		~ILevelHandler() = default;
		ILevelHandler(const ILevelHandler&) = default;
		ILevelHandler& operator=(const ILevelHandler&) = default;
	};
}
