/*
 * Sets the handler's starting values, takes the level down in the order its scene tree and sounds
 * need, and answers what other code asks about the running level. Before a level is attached the
 * maps are null and the water level is out of reach. Several answers are fixed here, such as those
 * on the session and on pausing, while others read members that starting a level or laying out its
 * views has filled. Ambient light is kept per view, so its methods search the views for the one
 * that follows the given player. Pointers and array views handed out refer to the handler's own
 * members and must not outlive it.
 */
#include "Zelk2/LevelHandler/LevelHandler.h"

#include "Vorn/Audio/AudioStreamPlayer.h"
#include "Vorn/Graphics/SceneNode.h"
#include "Vorn/Graphics/Texture.h"
#include "Vorn/Input/IInputManager.h"
#include "Zelk2/Actors/Bosses/BossBase.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/Events/EventMap.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/Rendering/PlayerViewport.h"
#include "Zelk2/Tiles/TileMap.h"
#include "Zelk2/UI/ControlScheme.h"
#include "Zelk2/UI/HUD.h"
#include "Zelk2/UI/InGameConsole.h"

#include <limits>

using Haxel::Containers::StringView;
using Zelk2::Actors::Player;

namespace Zelk2
{
	namespace
	{
		/** Room in the broad phase's buffers before they grow: leaves moved in a frame, pairs found. */
		constexpr std::size_t CollisionMoveBufferCapacity = 64;
		constexpr std::size_t CollisionPairBufferCapacity = 16;
	}

	// The water level starts at the largest float, so that ordinary positions lie above the
	// surface until AttachComponents sets the real one.
	LevelHandler::LevelHandler(IRootController* root)
		: _root(root), _passShaders{}, _usesUpscalePass2(false), _passShadersAcquired(false), _viewportRefreshPending(false), _difficulty(0), _weatherType(WeatherType::None), _weatherIntensity(0), _nextLevelType(ExitType::None), _nextLevelTime(0.0f),
		  _isReforged(false), _cheatsUsed(false), _initialCheckpointSaved(false), _eventSpawner(this), _elapsedMillisecondsBegin(0),
		  _elapsedFrames(0.0f), _checkpointFrames(0.0f), _waterLevel(std::numeric_limits<float>::max()), _musicState(0), _musicRestartCountdown(0), _commonResources(nullptr),
		  _checkpointPending(false), _pressedKeys(PressedKeyCount), _overrideActions(0), _overrideLeftRight(0.0f), _overrideUpDown(0.0f)
	{
		_collisionMoveBuffer.reserve(CollisionMoveBufferCapacity);
		_collisionPairBuffer.reserve(CollisionPairBufferCapacity);
	}

	LevelHandler::~LevelHandler()
	{
		// A pad's rumble runs for the time it was given: one still playing would outlast the level.
		if (!_activeRumbles.empty()) {
			if (Vorn::IInputManager* input = GetInputManager()) {
				// Every pad slot is silenced, both its motors and its triggers, without working
				// out which ones the active effects use.
				for (std::int32_t slot = 0; slot < UI::ControlScheme::MaxGamepads; slot++) {
					input->joystickRumble(slot, 0.0f, 0.0f, 0);
					input->joystickRumbleTriggers(slot, 0.0f, 0.0f, 0);
				}
			}
		}
		// The players are entries of the actor list too, which owns them.
		_players.clear();
		// A sound someone still holds must not look for the views once they are gone.
		_viewports.clear();
		// Has to follow the clearing above: it hands the now empty set of views to the
		// split-screen players still in `_playingSounds`.
		UpdateSoundViewports();
		// The actors' nodes and the tile map hang under the root node, which owns none of them; the
		// members then go in reverse order, the tile map before the root node.
		if (_tileMap != nullptr) {
			_tileMap->RemoveFromParent();
		}
		// The HUD and the console hang under the node of an upscale pass, not under the root node,
		// and are detached before the members are destroyed.
		if (_hud != nullptr) {
			_hud->RemoveFromParent();
		}
		if (_console != nullptr) {
			_console->RemoveFromParent();
		}
	}

	Events::EventSpawner* LevelHandler::GetEventSpawner()
	{
		return &_eventSpawner;
	}

	Events::EventMap* LevelHandler::GetEventMap()
	{
		return _eventMap.get();
	}

	// Null until AttachComponents has taken a map over.
	Tiles::TileMap* LevelHandler::GetTileMap()
	{
		return _tileMap.get();
	}

	std::uint8_t LevelHandler::GetDifficulty() const
	{
		return _difficulty;
	}

	bool LevelHandler::IsLocalSession() const
	{
		return true;
	}

	bool LevelHandler::IsServer() const
	{
		return true;
	}

	bool LevelHandler::IsPausable() const
	{
		return true;
	}

	bool LevelHandler::IsReforged() const
	{
		return _isReforged;
	}

	bool LevelHandler::IsSugarRushAllowed() const
	{
		return true;
	}

	bool LevelHandler::IsEventTypeAllowed(EventType eventType) const
	{
		static_cast<void>(eventType);
		return true;
	}

	bool LevelHandler::CanPlayersStack() const
	{
		return _players.size() > 1;
	}

	// Gives the whole rectangle, vertical limits included, and takes the set bounds rather than
	// `_viewBoundsAnimated`.
	Vorn::Recti LevelHandler::GetCameraLimitX() const
	{
		return _viewBounds;
	}

	float LevelHandler::GetElapsedFrames() const
	{
		return _elapsedFrames;
	}

	float LevelHandler::GetGravity() const
	{
		return (_isReforged ? 0.3f : 0.24f);
	}

	// Y grows downwards, so a larger value means a lower surface.
	float LevelHandler::GetWaterLevel() const
	{
		return _waterLevel;
	}

	float LevelHandler::GetHurtInvulnerableTime() const
	{
		return 180.0f;
	}

	// Both outputs are zeroed first, so without an active boss they read 0 and 0. For a boss whose
	// bar is hidden the result is false too, but the outputs hold its real values.
	bool LevelHandler::GetBossHealth(std::int32_t& health, std::int32_t& maxHealth)
	{
		health = 0;
		maxHealth = 0;
		if (_activeBoss == nullptr) {
			return false;
		}
		health = _activeBoss->_hitPoints;
		maxHealth = _activeBoss->_maxHitPoints;
		// A maximum of 2147483647 marks a boss whose bar is not shown.
		return maxHealth >= 1 && maxHealth <= 2147483646;
	}

	// A view of the list's own storage, not a copy: adding or removing actors can invalidate it,
	// so it should not be kept across such a change.
	Haxel::Containers::ArrayView<const std::shared_ptr<Actors::ActorBase>> LevelHandler::GetActors()
	{
		return Haxel::Containers::ArrayView<const std::shared_ptr<Actors::ActorBase>>(_actors.data(), _actors.size());
	}

	Haxel::Containers::ArrayView<Player* const> LevelHandler::GetPlayers()
	{
		return Haxel::Containers::ArrayView<Player* const>(_players.data(), _players.size());
	}

	// Finds the player whose top `player` rests on or is about to reach, the first match in the
	// order of `_players`. `player` must not be null.
	Player* LevelHandler::FindPlayerToStandOn(Player* player, float timeMult)
	{
		const float speedY = player->_velocity.Y;
		// A player moving upwards cannot land; the small margin lets a nearly resting one pass.
		if (speedY < -0.1f) {
			return nullptr;
		}
		const Vorn::AABBf& self = player->_hitbox;
		const float predictedBottom = self.B + speedY * timeMult;
		for (Player* other : _players) {
			if (other == player || other->_playerType == Actors::PlayerType::Spectator) {
				continue;
			}
			const Vorn::AABBf& box = other->_hitbox;
			// The boxes must overlap sideways by at least 4, and the feet may be at most 6 below
			// the other's top. The predicted feet must come within 6 above it: with a top at 100
			// and feet at 92, a speed of 3 for one frame gives 95 and counts, a speed of 1 gives
			// 93 and does not.
			if (self.R - box.L >= 4.0f && box.R - self.L >= 4.0f && self.B <= box.T + 6.0f && predictedBottom >= box.T - 6.0f) {
				return other;
			}
		}
		return nullptr;
	}

	std::uint32_t LevelHandler::GetPlayerPalette(Player* player, std::uint32_t palette)
	{
		static_cast<void>(player);
		return palette;
	}

	bool LevelHandler::IsPlayerPaletteForced(Player* player)
	{
		static_cast<void>(player);
		return false;
	}

	float LevelHandler::GetDefaultAmbientLight() const
	{
		return _ambientColor.W;
	}

	// Returns the light the view is heading for, not the level shown at the moment. X holds it
	// because AssignViewport puts the light level before the colour. A player without a view gets
	// 0.
	float LevelHandler::GetAmbientLight(Player* player)
	{
		for (const std::unique_ptr<Rendering::PlayerViewport>& viewport : _viewports) {
			if (viewport->GetTarget() == player) {
				return viewport->_ambientGoal.X;
			}
		}
		return 0.0f;
	}

	// The value is stored on the player as well as in its view, so a player that has no view still
	// keeps it. Only X of the goal changes; the colour in the other components stays.
	void LevelHandler::SetAmbientLight(Player* player, float value)
	{
		if (player != nullptr) {
			player->_ambientLightTarget = value;
		}
		for (const std::unique_ptr<Rendering::PlayerViewport>& viewport : _viewports) {
			if (viewport->GetTarget() == player) {
				viewport->_ambientGoal.X = value;
				// A level that has just started shows its light at once instead of fading into it.
				if (_elapsedFrames < AmbientLightSettleFrames) {
					viewport->_ambientLevel = value;
				}
			}
		}
	}

	// The size the level is rendered at, which can differ from the window's. OnInitializeViewport
	// sets it, except when headless, where it returns earlier.
	Vorn::Vector2i LevelHandler::GetViewSize()
	{
		return _viewSize;
	}

	// Empty and unacceptable names are refused before the resolver is asked. The name is looked up
	// as given, without the second try under "unknown/" that LoadLevel makes.
	bool LevelHandler::LevelFileExists(StringView levelName)
	{
		return !levelName.empty() && IsSafeContentName(levelName) && ContentResolver::Get().LevelExists(levelName);
	}
}
