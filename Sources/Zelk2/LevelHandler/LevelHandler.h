#pragma once

// The single-player level screen: it owns everything that lives in a level (the root node, the
// tile map, the event map and its spawner, the actors and players, the player viewports, the HUD
// and the console) and is what actors reach through ILevelHandler. The multiplayer level handler
// derives from it and overrides its hooks. Each concern has its own source file:
// - the class, its type query, construction and destruction and the small queries: LevelHandler.cpp
// - starting a level: loading, attaching, preloading and spawning the players: LevelHandler.Start.cpp
// - the frame loop: begin and end of frame, the active region, weather particles, rumble and the
//   audio listener: LevelHandler.FrameLoop.cpp
// - player input: keys, gamepads and touch turned into actions and axes, and their queries:
//   LevelHandler.Input.cpp
// - actors in the level: adding them, the box and radius queries, the free-space test, triggered
//   events and the player hooks: LevelHandler.Actors.cpp
// - the actor collision pass over the broad-phase tree: LevelHandler.Collisions.cpp
// - the player viewports: assigning, laying out and registering them: LevelHandler.Viewports.cpp
// - sounds, music and gamepad rumble: LevelHandler.Sounds.cpp
// - level changes, checkpoints and game over: LevelHandler.LevelChange.cpp
// - the level-state snapshot carried into a special level and back: LevelHandler.Snapshot.cpp
// - the level's part of the resume file: LevelHandler.ResumeState.cpp
// - cheats and the console's line: LevelHandler.Cheats.cpp
// - camera operations, level texts, triggers, weather, pause and rich presence: LevelHandler.Cameras.cpp
// - the operations whose bodies are still their least form: LevelHandler.Hooks.cpp

#include "Shared/Containers/ArrayView.h"
#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/String.h"
#include "Shared/IO/Stream.h"
#include "Vorn/Base/BitArray.h"
#include "Vorn/Base/HashMap.h"
#include "Vorn/Base/TypeId.h"
#include "Vorn/Primitives/Rect.h"
#include "Vorn/Primitives/Vector2.h"
#include "Vorn/Primitives/Vector4.h"
#include "Zelk2/Actors/CollisionPairSearch.h"
#include "Zelk2/Actors/DynamicTree.h"
#include "Zelk2/Events/EventSpawner.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/IResumable.h"
#include "Zelk2/IScreenHandler.h"
#include "Zelk2/LevelHandler/LevelStateSnapshot.h"
#include "Zelk2/LevelDescriptor.h"
#include "Zelk2/LevelInitialization.h"
#include "Zelk2/Rendering/UpscaleRenderPass.h"
#include "Zelk2/Tiles/ITileMapOwner.h"

#include <cstdint>
#include <memory>

namespace Vorn
{
	class AudioStreamPlayer;
	class IAudioPlayer;
	class IInputManager;
	class SceneNode;
	class Shader;
	class Texture;
	class Viewport;
}

namespace Zelk2
{
	class IRootController;
}

namespace Zelk2::Formats
{
	class StateReader;
}

namespace Zelk2::Actors::Bosses
{
	class BossBase;
}

namespace Zelk2::Rendering
{
	class PlayerViewport;
	struct LayerEffectTargets;
}

namespace Zelk2::Resources
{
	struct Metadata;
}

namespace Zelk2::UI
{
	class HUD;
	class InGameConsole;
}

namespace Zelk2::UI::Menu
{
	class InGameMenu;
}

namespace Zelk2
{
	/**
		Made by the root controller with IScreenHandler::Create(), filled by exactly one Initialize()
		and then driven by the screen hooks until the root controller replaces it. The constructor
		loads nothing. Main thread only.
	*/
	class LevelHandler : public ILevelHandler, public IScreenHandler, public IResumable, public Tiles::ITileMapOwner
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0x4384C30DD733BEA4ull, ILevelHandler, IScreenHandler)
		/** The longest level name the resume file's level part is trusted with. */
		static constexpr std::uint32_t MaxResumedNameLength = 1024;
		/** Keyboard keys whose state is tracked. */
		static constexpr std::int32_t PressedKeyCount = 228;
		/** The level's first frames, during which a new ambient light is shown at once. */
		static constexpr float AmbientLightSettleFrames = 15.0f;

		/** The longest level state, checkpoint state or return state a saved state is trusted with. */
		static constexpr std::uint32_t MaxLevelStateLength = 64u << 20;
		/** Frames a level change waits: a normal one, and a fast warp, secret or boss exit. */
		static constexpr float LevelChangeFrames = 360.0f;
		static constexpr float FastLevelChangeFrames = 70.0f;
		/** Frames the HUD stays opaque before a normal change fades out. */
		static constexpr float LevelChangeFadeDelay = 320.0f;
		/** The most frames of play a saved state is trusted with (about 190 days); more, or a negative count, is taken as this or 0. */
		static constexpr float MaxSavedFrames = 1.0e9f;
		/** `frames` read from a saved state, within 0 and MaxSavedFrames (0 for a value that is not a number). */
		static float ClampSavedFrames(float frames) noexcept
		{
			return (frames > 0.0f ? (frames < MaxSavedFrames ? frames : MaxSavedFrames) : 0.0f);
		}
		/** Milliseconds of `frames` frames of 1/60 s, truncated. */
		static std::uint64_t FramesToMilliseconds(float frames) noexcept
		{
			return std::uint64_t(ClampSavedFrames(frames) * (1.0f / 60.0f) * 1000.0f);
		}
		/** A checkpoint puts the players this many pixels above the place it was touched. */
		static constexpr float CheckpointHeight = 20.0f;
		/** The first capacity of the checkpoint state's stream. */
		static constexpr std::int64_t CheckpointStateCapacity = 16384;

		/** Level texts an override may add: text ids of events are single bytes. */
		static constexpr std::uint32_t MaxLevelTextId = 255;

		/** Frames of 1/60 s the level music waits before it is told to play again. */
		static constexpr std::int32_t MusicRestartFrames = 60;
		/** Every level sound plays at this depth. */
		static constexpr float SoundDepth = 100.0f;

		/** The shared programs of the views' passes, taken from the content resolver when the views are first laid out. */
		enum class PassShader : std::uint32_t
		{
			LightingMesh = 0,
			Blur,
			Downsample,
			Combine,
			/** CombineWithWater, or CombineWithWaterLow with low water quality. */
			CombineWithWater,

			Count
		};

		/** The action state of one player. */
		struct PlayerInput
		{
			/**
				Bit a for each PlayerAction a held this frame; bit a + 32 when a gamepad binding produced
				it. PressedActionsLast is the value of the frame before.
			*/
			std::uint64_t PressedActions = 0;
			std::uint64_t PressedActionsLast = 0;
			/** Analog movement x and y, each -1 to 1. */
			float Axes[2] = {};
			/** Axes as they were when the weapon wheel opened; answered instead while AxesFrozen is set (by the HUD). */
			float FrozenAxes[2] = {};
			bool AxesFrozen = false;
		};

		/** One moment of a rumble effect: its time in frames and the four strengths from then on. */
		struct RumbleKeyframe
		{
			float Time;
			float LowFrequency;
			float HighFrequency;
			float LeftTrigger;
			float RightTrigger;
		};

		/** A named rumble effect: keyframes sorted by time. */
		struct RumbleDescription
		{
			Haxel::Containers::SmallVector<RumbleKeyframe, 0> Keyframes;
		};

		/** A rumble effect playing on one gamepad slot. */
		struct ActiveRumble
		{
			std::shared_ptr<RumbleDescription> Description;
			std::int32_t GamepadSlot = 0;
			/** Frames played so far. */
			float Elapsed = 0.0f;
		};

		explicit LevelHandler(IRootController* root);
		~LevelHandler() override;

		using IScreenHandler::As;

		// ILevelHandler
		bool Initialize(const LevelInitialization& levelInit) override;
		bool Initialize(Haxel::IO::Stream& src, std::uint16_t version) override;
		Events::EventSpawner* GetEventSpawner() override;
		Events::EventMap* GetEventMap() override;
		Tiles::TileMap* GetTileMap() override;
		std::uint8_t GetDifficulty() const override;
		bool IsLocalSession() const override;
		bool IsServer() const override;
		bool IsPausable() const override;
		bool IsReforged() const override;
		bool IsSugarRushAllowed() const override;
		bool IsEventTypeAllowed(EventType eventType) const override;
		bool CanPlayersStack() const override;
		Vorn::Recti GetCameraLimitX() const override;
		float GetElapsedFrames() const override;
		float GetGravity() const override;
		float GetWaterLevel() const override;
		float GetHurtInvulnerableTime() const override;
		bool GetBossHealth(std::int32_t& health, std::int32_t& maxHealth) override;
		Haxel::Containers::ArrayView<const std::shared_ptr<Actors::ActorBase>> GetActors() override;
		Haxel::Containers::ArrayView<Actors::Player* const> GetPlayers() override;
		Actors::Player* FindPlayerToStandOn(Actors::Player* player, float timeMult) override;
		std::uint32_t GetPlayerPalette(Actors::Player* player, std::uint32_t palette) override;
		bool IsPlayerPaletteForced(Actors::Player* player) override;
		float GetDefaultAmbientLight() const override;
		float GetAmbientLight(Actors::Player* player) override;
		void SetAmbientLight(Actors::Player* player, float value) override;
		void AddActor(std::shared_ptr<Actors::ActorBase> actor) override;
		std::shared_ptr<Vorn::AudioBufferPlayer> PlaySfx(Actors::ActorBase* self, Haxel::Containers::StringView identifier, Vorn::AudioBuffer* buffer,
			const Vorn::Vector3f& pos, bool sourceRelative, std::uint32_t flags, float gain, float pitch) override;
		void StopSfx(Actors::ActorBase* self, Haxel::Containers::StringView identifier, Vorn::AudioBufferPlayer* sound) override;
		std::shared_ptr<Vorn::AudioBufferPlayer> PlayCommonSfx(Haxel::Containers::StringView identifier, const Vorn::Vector3f& pos, float gain,
			float pitch) override;
		void SnapCameraToPlayer(Actors::ActorBase* target, bool fast) override;
		bool IsPositionEmpty(Actors::ActorBase* self, const Vorn::AABBf& box, Tiles::TileCollisionParams& params, Actors::ActorBase** collider) override;
		void ForEachActorInBox(Actors::ActorBase* self, const Vorn::AABBf& box, ActorCallback&& callback) override;
		void ForEachActorInRadius(float x, float y, float radius, ActorCallback&& callback) override;
		void ForEachPlayerInBox(const Vorn::AABBf& box, ActorCallback&& callback) override;
		void BroadcastTriggeredEvent(Actors::ActorBase* initiator, EventType eventType, const std::uint8_t* eventParams) override;
		void BeginLevelChange(Actors::ActorBase* initiator, ExitType exitType, Haxel::Containers::StringView nextLevel) override;
		bool CanChangeToLevel(ExitType exitType, Haxel::Containers::StringView nextLevel) override;
		void SendPacket(const Actors::ActorBase* self, Haxel::Containers::ArrayView<const std::uint8_t> data) override;
		void HandleBossActivated(Actors::ActorBase* boss, Actors::ActorBase* initiator) override;
		void HandleLevelChange(LevelInitialization&& levelInit) override;
		void HandleGameOver(Actors::Player* player) override;
		bool HandlePlayerDied(Actors::Player* player, Actors::ActorBase* collider) override;
		void HandlePlayerWarped(Actors::Player* player, const Vorn::Vector2f& prevPos, WarpFlags flags) override;
		void HandlePlayerPositionChanged(Actors::Player* player) override;
		void HandlePlayerPushed(Actors::Player* player) override;
		void HandlePlayerCoins(Actors::Player* player, std::int32_t prevCount, std::int32_t newCount) override;
		void HandlePlayerGems(Actors::Player* player, std::uint8_t gemType, std::int32_t prevCount, std::int32_t newCount) override;
		void ActivateCheckpoint(Actors::Player* player, const Vorn::Vector2f& pos) override;
		void ReturnToCheckpoint(Actors::Player* player) override;
		void ActivateSugarRush(Actors::Player* player) override;
		void HandleCreateParticleDebrisOnPerish(const Actors::ActorBase* self, Actors::ParticleDebrisEffect effect, const Vorn::Vector2f& speed) override;
		void HandleCreateSpriteDebris(const Actors::ActorBase* self, AnimState state, std::int32_t count) override;
		void ShowLevelText(Haxel::Containers::StringView text) override;
		Haxel::Containers::StringView GetLevelText(std::uint32_t textId, std::int32_t index, std::uint32_t delimiter) override;
		void OverrideLevelText(std::uint32_t textId, Haxel::Containers::StringView value) override;
		Vorn::Vector2f GetCameraPos(Actors::Player* player) override;
		void LimitCameraView(Actors::Player* player, const Vorn::Vector2f& playerPos, std::int32_t left, std::int32_t width) override;
		void OverrideCameraView(Actors::Player* player, float x, float y, bool topLeft) override;
		void ShakeCameraView(Actors::Player* player, float duration) override;
		void ShakeCameraViewNear(const Vorn::Vector2f& pos, float duration) override;
		bool GetTrigger(std::uint8_t triggerId) override;
		void SetTrigger(std::uint8_t triggerId, bool newState) override;
		void SetWeather(WeatherType type, std::uint8_t intensity) override;
		bool BeginPlayMusic(Haxel::Containers::StringView path, bool setDefault, bool forceReload) override;
		bool IsActionPressed(Actors::Player* player, PlayerAction action, bool includeGamepads) override;
		bool IsActionPressedEx(Actors::Player* player, PlayerAction action, bool includeGamepads, bool& isGamepad) override;
		bool IsActionHit(Actors::Player* player, PlayerAction action, bool includeGamepads) override;
		bool IsActionHitEx(Actors::Player* player, PlayerAction action, bool includeGamepads, bool& isGamepad) override;
		float GetHorizontalAxis(Actors::Player* player) override;
		float GetVerticalAxis(Actors::Player* player) override;
		void PlayerExecuteRumble(Actors::Player* player, Haxel::Containers::StringView effectName) override;

		// IScreenHandler
		Vorn::Vector2i GetViewSize() override;
		void OnBeginFrame() override;
		void OnEndFrame() override;
		void OnInitializeViewport(std::int32_t width, std::int32_t height) override;
		/** Runs a line typed into the console ("/help" and the cheat codes); false when nobody handled it. */
		virtual bool HandleConsoleCommand(Haxel::Containers::StringView line);
		/**
			Runs the cheat whose code or alias is exactly `code` on the players (or the first of them);
			false when no cheat has that code. With no players the cheat is recognised and does nothing.
		*/
		bool ExecuteCheat(Haxel::Containers::StringView code, Actors::Player* const* players, std::size_t playerCount);
		/** Opens the pause menu and, where the level can be paused, freezes the level and quiets its sounds. */
		virtual void PauseGame();
		/** Closes the pause menu and lets the level run and sound again. */
		virtual void ResumeGame();
		/** The pause menu while it is open; null otherwise. */
		UI::Menu::InGameMenu* GetPauseMenu() const noexcept
		{
			return _pauseMenu.get();
		}
		/** The keyboard keys held now, by engine key code below PressedKeyCount; the pause menu reads its actions from them. */
		const Vorn::BitArray& GetPressedKeys() const noexcept
		{
			return _pressedKeys;
		}
		/** Gives the music and the sugar-rush music the volume the preferences say now, the music still quiet while paused. */
		void ApplyMusicVolume();
		/**
			Lays the views out again for the window's size at the start of the next frame, making the passes
			anew: the pause menu asks for it from inside the frame's scene update, whose viewports must outlive
			that update.
		*/
		void RequestViewportRefresh() noexcept
		{
			_viewportRefreshPending = true;
		}
		void OnKeyPressed(const Vorn::KeyboardEvent& event) override;
		void OnKeyReleased(const Vorn::KeyboardEvent& event) override;
		void OnTextInput(const Vorn::TextInputEvent& event) override;
		void OnTouchEvent(const Vorn::TouchEvent& event) override;

		// IResumable
		bool SerializeResumableToStream(Haxel::IO::Stream& dest) override;

		// Tiles::ITileMapOwner (PlayCommonSfx above answers it too)
		void OnTileDestructed(std::int32_t tx, std::int32_t ty, std::int32_t amount) override;
		void OnTileFrozen(std::int32_t x, std::int32_t y) override;
		Rendering::LayerEffectTargets* FindViewportForCamera(Vorn::Viewport* viewport) override;
		void OnTileMapChanged() override;

		/**
			The size to render the level's picture at for a window of `width` × `height`, with the zoom
			factor of its views (2 when "Prefer Zoom Out" meets three or more views) and whether the
			output pass leaves out its rescale program.
		*/
		virtual Vorn::Vector2i GetRenderSize(std::int32_t width, std::int32_t height, std::int32_t& zoomFactor, bool& plain);
		/** Takes the view of `player` away; the last view moves into its place. */
		void RemoveViewport(Actors::Player* player);
		/** Starts the sugar-rush music unless it plays already. */
		void StartSugarRushMusic();
		/** Stops and lets go of the level's music and the sugar-rush music, as a closing level does. */
		void StopLevelMusic();
		/** A new rumble effect `name`, or null when one of that name exists. */
		RumbleDescription* CreateRumbleEffect(Haxel::Containers::StringView name);
		/** The rumble effect `name`; null when there is none. */
		const RumbleDescription* FindRumbleEffect(Haxel::Containers::StringView name) const;
		/** A shared program of the views' passes; null when it is missing. */
		Vorn::Shader* GetPassShader(PassShader shader) const noexcept
		{
			return _passShaders[std::uint32_t(shader)];
		}
		/** The camera bounds the views ease toward. */
		const Vorn::Rectf& GetViewBoundsAnimated() const noexcept
		{
			return _viewBoundsAnimated;
		}
		/** The lighting passes' noise; null without graphics. */
		Vorn::Texture* GetNoiseTexture() const noexcept
		{
			return _noiseTexture.get();
		}
		/** The pass that brings the level's picture to the window. */
		Rendering::UpscaleRenderPassWithLayers& GetUpscalePass() noexcept
		{
			return _upscalePass;
		}
		/** The pass the HUD and the menus hang under: the second when it is used, else the first. */
		Rendering::UpscaleRenderPassWithLayers& GetActiveUpscalePass() noexcept
		{
			return (_usesUpscalePass2 ? _upscalePass2 : _upscalePass);
		}

		/** The level's name: its episode folder, a slash and the level file's name. */
		Haxel::Containers::StringView GetLevelName() const noexcept
		{
			return _levelFileName;
		}
		Haxel::Containers::ArrayView<const std::unique_ptr<Rendering::PlayerViewport>> GetViewports() const noexcept
		{
			return Haxel::Containers::ArrayView<const std::unique_ptr<Rendering::PlayerViewport>>(_viewports.data(), _viewports.size());
		}
		UI::HUD* GetHUD() const noexcept
		{
			return _hud.get();
		}
		/** The input state of player `playerIndex` (0 to 3; others are taken as 0): the HUD's weapon wheel freezes its axes. */
		PlayerInput& GetPlayerInput(std::int32_t playerIndex) noexcept
		{
			return _playerInputs[playerIndex >= 0 && playerIndex < LevelInitialization::MaxPlayerCount ? playerIndex : 0];
		}
		UI::InGameConsole* GetConsole() const noexcept
		{
			return _console.get();
		}
		Vorn::SceneNode* GetRootNode() const noexcept
		{
			return _rootNode.get();
		}
		/** The program's root controller; null for a level made without one. */
		IRootController* GetRootController() const noexcept
		{
			return _root;
		}

		/** True when "Episodes/<levelName>.qzl" is a content file and the name may form a content path. */
		static bool LevelFileExists(Haxel::Containers::StringView levelName);

		/**
			Test seam: the input manager the level reads gamepads from and rumbles; null restores the
			application's own.
		*/
		static void SetInputManager(Vorn::IInputManager* inputManager) noexcept;

	protected:
		// Level start (LevelHandler.Start.cpp); virtual so that the multiplayer level handler takes its own steps.

		/** Loads the level file into `descriptor`, retrying a name not found in its episode under "unknown/". */
		virtual bool LoadLevel(LevelDescriptor& descriptor);
		/** What loading asks for: this level's difficulty, without multiplayer events. */
		virtual LevelLoadOptions GetDifficultyForLoading();
		/** Takes over what the loader produced: the maps, the texts, the music, the weather and the level's size. */
		virtual void AttachComponents(LevelDescriptor&& descriptor);
		/** Warns when the level comes with a script; there is no script engine. */
		virtual void LoadLevelScripts(Haxel::Containers::StringView levelPath);
		virtual std::unique_ptr<UI::HUD> CreateHUD();
		/** Hangs the HUD under the pass the screen's own layers are drawn in, once the views are laid out. */
		void AttachHUD();
		/** Spawns every player the record carries at its start position, then makes the HUD. */
		virtual void SpawnPlayers(const LevelInitialization& levelInit);
		/** A new, not yet activated player. */
		virtual std::shared_ptr<Actors::Player> CreatePlayer(std::int32_t playerIndex);
		/**
			Whether `player` may use a cheat code; null asks for the console of this machine. A single-player
			level asks only the "Allow Cheats" preference.
		*/
		virtual bool AreCheatsAllowed(Actors::Player* player);
		/** Requests the common resources and what every event of the level will need. */
		virtual void PreloadCommonResources();

		// Hooks of the frame loop and the level's life (LevelHandler.Hooks.cpp).

		/** An actor is leaving the level; the collision pass calls it just before the actor leaves the list. */
		virtual void HandleActorDestroyed(Actors::ActorBase* actor);
		/** Activates the events near the players and retires the actors far from them. */
		virtual void UpdateActiveRegion(float timeMult);
		virtual void UpdatePendingLevelChange();
		/** Fills the record of the level change about to be carried out. */
		virtual void PrepareNextLevel(LevelInitialization& levelInit);
		/** Whether the level's state may be kept for a return or a checkpoint. */
		virtual bool SupportsStateSnapshots();
		virtual void ShowConsole();
		virtual void HideConsole();

		// The frame loop (LevelHandler.FrameLoop.cpp), input (LevelHandler.Input.cpp) and the collision pass (LevelHandler.Collisions.cpp).

		/** Whether the open pause menu freezes the level. */
		bool IsPausedByMenu();
		/** A sound player for `buffer`, positional in split screen, kept in the playing-sound list. */
		std::shared_ptr<Vorn::AudioBufferPlayer> CreateLevelSound(Vorn::AudioBuffer* buffer);
		/** Places, sets up and plays a level sound: muffled and lowered when it sounds at or below the water's surface. */
		void StartLevelSound(Vorn::AudioBufferPlayer& player, const Vorn::Vector3f& pos, float gain, float pitch);
		/** Tells every split-screen sound the views as they are now. */
		void UpdateSoundViewports();
		/** Maps every player's bindings to actions and axes, merges the touch controls, then handles Menu and Console. */
		void ProcessPlayerInput();
		/** Makes the weather's particles in every view. */
		void UpdateWeatherParticles(float timeMult);
		/** Plays the running rumble effects on their gamepads. */
		void UpdateRumble(float timeMult);
		/** Places the audio listener at the only view's camera, or at the origin for split screen. */
		void UpdateAudioListener();
		/**
			The actor list pass: destroyed actors leave the tree and the list, moved actors re-fit their
			tree leaves and join the move buffer.
		*/
		void UpdateActorTree(float timeMult);
		/** The pair search over the move buffer and the narrow-phase test and handlers of each pair. */
		void ResolveCollisions();
		/** Whether two un-rotated actors touch, by their frames' masks or their hitboxes. */
		static bool ArePixelsColliding(Actors::ActorBase& a, Actors::ActorBase& b);
		/** Gives `actor` a leaf in the broad-phase tree and puts it into the move buffer. */
		void CreateActorProxy(Actors::ActorBase* actor);
		/** The input manager gamepads are read from; null when there is none. */
		static Vorn::IInputManager* GetInputManager() noexcept;
		/** The record of `player`'s input; null for a player index of 4 or more. */
		PlayerInput* FindPlayerInput(Actors::Player* player) noexcept;
		// Level changes and checkpoints (LevelHandler.LevelChange.cpp).

		/** The full name of the level a change through `exitType` to `nextLevel` leads to; empty when there is none or it is not a content name. */
		Haxel::Containers::String ResolveTargetLevel(ExitType exitType, Haxel::Containers::StringView nextLevel);
		/** Builds the next level's record and hands it to the root controller. */
		void ChangeToNextLevel();
		/** Takes the level's state as its checkpoint. */
		void CaptureCheckpointState();
		/** Brings back the water, the weather and the actors of the checkpoint state. */
		void RestoreCheckpointState();
		/** The level name a level state was written for; empty for an unsupported version or a damaged state. */
		static Haxel::Containers::String ReadLevelStateName(const LevelStateSnapshot& snapshot);

		// Cheats (LevelHandler.Cheats.cpp).

		/** One cheat: its code, an alias (may be empty) and what it does to the players. */
		struct CheatEntry
		{
			Haxel::Containers::StringView Code;
			Haxel::Containers::StringView Alias;
			void (LevelHandler::*Handler)(Actors::Player* const* players, std::size_t count);
		};
		static constexpr std::size_t CheatCount = 13;
		static const CheatEntry Cheats[CheatCount];
		/** The cheat whose code or alias is exactly `code`, code before alias, in table order; null when none. */
		static const CheatEntry* FindCheat(Haxel::Containers::StringView code) noexcept;
		void CheatKill(Actors::Player* const* players, std::size_t count);
		void CheatGod(Actors::Player* const* players, std::size_t count);
		void CheatNext(Actors::Player* const* players, std::size_t count);
		void CheatGuns(Actors::Player* const* players, std::size_t count);
		void CheatRush(Actors::Player* const* players, std::size_t count);
		void CheatGems(Actors::Player* const* players, std::size_t count);
		void CheatBird(Actors::Player* const* players, std::size_t count);
		void CheatLife(Actors::Player* const* players, std::size_t count);
		void CheatPower(Actors::Player* const* players, std::size_t count);
		void CheatCoins(Actors::Player* const* players, std::size_t count);
		void CheatMorph(Actors::Player* const* players, std::size_t count);
		void CheatShield(Actors::Player* const* players, std::size_t count);
		void CheatFly(Actors::Player* const* players, std::size_t count);

		// The level-state snapshot (LevelHandler.Snapshot.cpp).

		/** The whole state of this level, written as the players leave for `targetLevel`. */
		std::shared_ptr<LevelStateSnapshot> WriteLevelState(Haxel::Containers::StringView targetLevel);
		/** Writes the actors that are kept in a level state or a checkpoint state. */
		void WriteActorStates(Haxel::IO::Stream& dest);
		/** Recreates the actors of a level state or a checkpoint state; false when the section is damaged. */
		bool InitializeActorsFromStream(Formats::StateReader& src);
		/** The part of InitializeFromLevelState() after the level loaded: maps, players, actors, checkpoint and the way back. */
		bool RestoreLevelState(Formats::StateReader& src, std::uint16_t version, const LevelInitialization& levelInit, float elapsedFrames,
			std::int32_t limitLeft, std::int32_t limitWidth);

		// The resume state (LevelHandler.ResumeState.cpp).

		/** The players' records of the resume file's level part. */
		void WritePlayersResumeState(Haxel::IO::Stream& dest);
		bool ReadPlayersResumeState(Formats::StateReader& src, std::uint16_t version);
		/** The part of the resume reader after the level loaded; false when the part does not fit the level or is damaged. */
		bool ResumeLevelState(Formats::StateReader& src, std::uint16_t version);

		/** Restores the level from a level state, as a return from a special level does. */
		bool InitializeFromLevelState(const std::shared_ptr<LevelStateSnapshot>& levelState, const LevelInitialization& levelInit);
		/** The fresh start of Initialize(). */
		bool StartLevel(const LevelInitialization& levelInit);
		/**
			`position` moved by `offset`, or by half of it, when the player's box is free of solid
			tiles there; else `position` itself.
		*/
		Vorn::Vector2f FindFreeSpawnPosition(const Vorn::Vector2f& position, const Vorn::Vector2f& offset);
		/** Gives `player` a view of its own. */
		void AssignViewport(Actors::Player* player);
		/** Registers the gamepad rumble effects the level plays. */
		void InitializeRumbleEffects();
		/** Tells the chat client what the player does. */
		void UpdateRichPresence();
		/** Starts the music at `path` when it is not empty; stops the music otherwise. */
		bool StartMusic(Haxel::Containers::StringView path);
		/** The window's title while the level with `displayName` runs. */
		static Haxel::Containers::String GetWindowTitle(Haxel::Containers::StringView displayName);

		IRootController* _root;
		Vorn::Shader* _passShaders[std::uint32_t(PassShader::Count)];
		Rendering::UpscaleRenderPassWithLayers _upscalePass;
		Rendering::UpscaleRenderPassWithLayers _upscalePass2;
		/** The first pass scales by more than 1: the second draws the screen's own layers over it at the render size. */
		bool _usesUpscalePass2;
		/** The shared programs were taken (and what was missing told) once. */
		bool _passShadersAcquired;
		/** RequestViewportRefresh() was called: the next begin of a frame lays the views out again. */
		bool _viewportRefreshPending;
		/** Parent of the tile map and of every actor's node; it owns neither. */
		std::unique_ptr<Vorn::SceneNode> _rootNode;
		std::unique_ptr<Vorn::Texture> _noiseTexture;
		Haxel::Containers::SmallVector<std::unique_ptr<Rendering::PlayerViewport>, 0> _viewports;
		Haxel::Containers::SmallVector<std::shared_ptr<Actors::ActorBase>, 0> _actors;
		/** Also in _actors. */
		Haxel::Containers::SmallVector<Actors::Player*, LevelInitialization::MaxPlayerCount> _players;
		Haxel::Containers::String _levelFileName;
		Haxel::Containers::String _levelDisplayName;
		Haxel::Containers::String _defaultNextLevel;
		Haxel::Containers::String _defaultSecretLevel;
		std::uint8_t _difficulty;
		WeatherType _weatherType;
		std::uint8_t _weatherIntensity;
		/** None while no level change is pending. */
		ExitType _nextLevelType;
		float _nextLevelTime;
		Haxel::Containers::String _nextLevelName;
		Haxel::Containers::String _musicDefaultPath;
		Haxel::Containers::String _musicCurrentPath;
		/** The area the cameras may show: the whole level after loading. */
		Vorn::Recti _viewBounds;
		bool _isReforged;
		bool _cheatsUsed;
		bool _initialCheckpointSaved;
		Haxel::Containers::SmallVector<Haxel::Containers::String, 0> _levelTexts;
		Events::EventSpawner _eventSpawner;
		std::unique_ptr<Events::EventMap> _eventMap;
		/** Also a child of _rootNode; destroyed before it. */
		std::unique_ptr<Tiles::TileMap> _tileMap;
		Collisions::DynamicTree _collisions;
		/** The tree leaves moved this frame and the pairs they form. */
		Haxel::Containers::SmallVector<std::int32_t, 0> _collisionMoveBuffer;
		Haxel::Containers::SmallVector<std::pair<std::int32_t, std::int32_t>, 0> _collisionPairBuffer;
		Collisions::PairSearch _collisionPairSearch;
		Vorn::Vector2i _viewSize;
		Vorn::Rectf _viewBoundsAnimated;
		/** Play time of the earlier levels of this game. */
		std::uint64_t _elapsedMillisecondsBegin;
		float _elapsedFrames;
		float _checkpointFrames;
		float _waterLevel;
		/** The level's ambient colour; W is its default ambient light. */
		Vorn::Vector4f _ambientColor;
		std::unique_ptr<Vorn::AudioStreamPlayer> _music;
		/** 0 stopped, 2 playing the level's music. */
		std::int32_t _musicState;
		/** Frames until the stopped music is told to play again; 0 while none is counted down. */
		std::int32_t _musicRestartCountdown;
		Haxel::Containers::SmallVector<std::shared_ptr<Vorn::IAudioPlayer>, 3> _playingSounds;
		std::shared_ptr<Vorn::AudioBufferPlayer> _sugarRushMusic;
		/** "Common/Scenery"; owned by the content resolver. */
		Resources::Metadata* _commonResources;
		std::unique_ptr<UI::HUD> _hud;
		std::unique_ptr<UI::InGameConsole> _console;
		std::shared_ptr<UI::Menu::InGameMenu> _pauseMenu;
		std::shared_ptr<Actors::Bosses::BossBase> _activeBoss;
		Haxel::Containers::SmallVector<std::uint8_t, 0> _checkpointState;
		bool _checkpointPending;
		/** The level to go back to when this special level ends. */
		std::shared_ptr<LevelStateSnapshot> _returnLevelState;
		std::shared_ptr<LevelStateSnapshot> _savedLevelState;
		Haxel::Containers::SmallVector<Haxel::Containers::String, 0> _visitedSpecialLevels;
		Vorn::BitArray _pressedKeys;
		/** What the touch controls hold for player 0: actions and the joystick. */
		std::uint32_t _overrideActions;
		float _overrideLeftRight;
		float _overrideUpDown;
		PlayerInput _playerInputs[LevelInitialization::MaxPlayerCount];
		/** The rumble effects playing on the gamepads. */
		Haxel::Containers::SmallVector<ActiveRumble, 0> _activeRumbles;
		/** The rumble effects by name. */
		Vorn::HashMap<Haxel::Containers::String, std::shared_ptr<RumbleDescription>> _rumbleEffects;

	private:
		/**
			The start of a level from a saved state (LevelHandler.Snapshot.cpp), in one loading scope: the
			root node, noise texture and console made, the level file loaded, `startedFormat` written to
			the console with the level's name, then `restore` attaches what was loaded and reads the saved
			state over it. False when the file cannot be loaded or `restore` fails.
		*/
		bool StartSavedLevel(const char* startedFormat, Haxel::Containers::Function<bool(LevelDescriptor&&)>&& restore);
	};
}
