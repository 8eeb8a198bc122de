// The services actors and the frame loop call on the running level: moving, limiting and shaking
// the views' cameras, the level texts, triggers and weather, the pause menu, and what the chat
// client's rich presence shows.

#include "Zelk2/LevelHandler/LevelHandler.h"

#include "Shared/Base/Log.h"
#include "Vorn/Audio/AudioBufferPlayer.h"
#include "Vorn/Audio/AudioStreamPlayer.h"
#include "Vorn/Base/I18n.h"
#include "Vorn/Graphics/SceneNode.h"
#include "Vorn/Input/IInputManager.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/Rendering/PlayerViewport.h"
#include "Zelk2/Tiles/TileMap.h"
#include "Zelk2/UI/DiscordRpcClient.h"
#include "Zelk2/UI/HUD.h"
#include "Zelk2/UI/Menu/Core/InGameMenu.h"

#include <algorithm>
#include <cmath>

using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Zelk2::Actors::ActorBase;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Player;
using Zelk2::Rendering::PlayerViewport;

namespace Zelk2
{
	namespace
	{
		/** A shake reaches the views whose target is this close. */
		constexpr float ShakeNearDistance = 800.0f;
		/** A player left this far outside a narrowed camera range is brought next to the caller. */
		constexpr float LimitWarpDistance = 100.0f;
		/** The views whose main target is at most this wide look ahead with the Reforged camera. */
		constexpr std::int32_t NarrowViewWidth = 360;
		/** The music's gain while the pause menu is open. */
		constexpr float PausedMusicGain = 0.1f;
		/** Gamepad slots whose rumble the pause stops. */
		constexpr std::int32_t RumbleGamepadSlots = 6;

		// One image shared by two or three levels of an episode. A row with two levels leaves the
		// third name empty.
		struct PresenceImage
		{
			StringView Episode;
			StringView Levels[3];
			StringView Image;
		};

		constexpr PresenceImage PresenceImages[] = {
			{"prince", {"01_castle1", "02_castle1n"}, "level-prince-01"},
			{"prince", {"03_carrot1", "04_carrot1n"}, "level-prince-02"},
			{"prince", {"05_labrat1", "06_labrat2", "bonus_labrat3"}, "level-prince-03"},
			{"rescue", {"01_colon1", "02_colon2"}, "level-rescue-01"},
			{"rescue", {"03_psych1", "04_psych2", "bonus_psych3"}, "level-rescue-02"},
			{"rescue", {"05_beach", "06_beach2"}, "level-rescue-03"},
			{"flash", {"01_diam1", "02_diam3"}, "level-flash-01"},
			{"flash", {"03_tube1", "04_tube2", "bonus_tube3"}, "level-flash-02"},
			{"flash", {"05_medivo1", "06_medivo2", "bonus_garglair"}, "level-flash-03"},
			{"monk", {"01_jung1", "02_jung2"}, "level-monk-01"},
			{"monk", {"03_hell", "04_hell2"}, "level-monk-02"},
			{"monk", {"05_damn", "06_damn2"}, "level-monk-03"},
			{"quieta", {"01_easter1", "02_easter2", "03_easter3"}, "level-quieta-01"},
			{"quieta", {"04_haunted1", "05_haunted2", "06_haunted3"}, "level-quieta-02"},
			{"quieta", {"07_town1", "08_town2", "09_town3"}, "level-quieta-03"},
		};

		/** The large image of a level of the known episodes; empty for any other. */
		StringView presenceImageOf(StringView episode, StringView level)
		{
			// These episodes have one image for all their levels, so the level name is not looked
			// at.
			if (episode == "xmas98" || episode == "xmas99") {
				return "level-xmas";
			}
			if (episode == "share") {
				return "level-share";
			}
			for (const PresenceImage& entry : PresenceImages) {
				if (entry.Episode != episode) {
					continue;
				}
				for (StringView name : entry.Levels) {
					// The unused third name of a row would otherwise match an empty level name.
					if (!name.empty() && name == level) {
						return entry.Image;
					}
				}
			}
			return {};
		}
	}

	// Puts each view that follows `target` straight onto it. With `positionOnly` the facing and
	// look-ahead stay as they were; otherwise they restart from the way the actor faces now.
	void LevelHandler::SnapCameraToPlayer(ActorBase* target, bool positionOnly)
	{
		if (target == nullptr) {
			return;
		}
		for (const std::unique_ptr<PlayerViewport>& viewport : _viewports) {
			if (viewport->GetTarget() != target) {
				continue;
			}
			// The smoothed height, the focus and the last target position move together, so no
			// distance is left between them to catch up.
			viewport->_smoothedY = target->_position.Y;
			viewport->_focus = target->_position;
			viewport->_lastTargetPos = target->_position;
			if (positionOnly) {
				continue;
			}
			viewport->_facing = (target->GetState(ActorState::FacingLeft) ? -1.0f : 1.0f);
			viewport->_facingTime = 0.0f;
			if (PreferencesCache::EnableReforgedCamera) {
				const std::int32_t width = viewport->GetTargetSize().X;
				// An eighth of the view's width towards the facing side: a 320 wide view looks 40
				// ahead, or -40 when facing left. Views wider than 360 start centred.
				viewport->_lookAhead = Vorn::Vector2f(width <= NarrowViewWidth ? viewport->_facing * (float(width) / 2.0f) * 0.25f : 0.0f, 0.0f);
			} else {
				viewport->_lookAhead.X = 0.0f;
			}
		}
	}

	Vorn::Vector2f LevelHandler::GetCameraPos(Player* player)
	{
		for (const std::unique_ptr<PlayerViewport>& viewport : _viewports) {
			// A view may have no target, so without the null check a null player would match such
			// a view. Without a match the result is the zero vector.
			if (player != nullptr && viewport->GetTarget() == player) {
				return viewport->_focus;
			}
		}
		return Vorn::Vector2f();
	}

	// Narrows the range the cameras may show. Left 0 with width 0 lifts the limit in every view at
	// once. Any other range goes to _viewBoundsAnimated, while the views' own bounds are only
	// trimmed on their left side; players left far outside are then brought to the caller.
	void LevelHandler::LimitCameraView(Player* player, const Vorn::Vector2f& playerPos, std::int32_t left, std::int32_t width)
	{
		_viewBounds.X = left;
		if (width > 0) {
			_viewBounds.W = width;
		} else {
			// A width of zero or less means up to the right end of the map, with tiles 32 wide:
			// left 640 on a map of 100 tiles gives 3200 - 640 = 2560.
			const std::int32_t layerWidth = (_tileMap != nullptr ? _tileMap->GetSize().X * 32 : 0);
			_viewBounds.W = layerWidth - left;
		}
		Vorn::Rectf bounds(float(left), float(_viewBounds.Y), float(_viewBounds.W), float(_viewBounds.H));

		if (left == 0 && width == 0) {
			for (const std::unique_ptr<PlayerViewport>& viewport : _viewports) {
				viewport->_bounds = bounds;
			}
			_viewBoundsAnimated = bounds;
			return;
		}

		float widest = 0.0f;
		for (const std::unique_ptr<PlayerViewport>& viewport : _viewports) {
			widest = std::max(widest, float(viewport->GetTargetSize().X));
		}
		// A range narrower than the widest view grows to the left and keeps its right edge: X 1000
		// and W 300 with a 400 wide view become X 900 and W 400, both ending at 1300.
		if (bounds.W < widest) {
			bounds.X -= (widest - bounds.W);
			bounds.W = widest;
		}
		// A repeated call with the same range stops here, so it neither trims the views nor warps
		// players again.
		if (bounds == _viewBoundsAnimated) {
			return;
		}
		_viewBoundsAnimated = bounds;

		PlayerViewport* own = nullptr;
		for (const std::unique_ptr<PlayerViewport>& viewport : _viewports) {
			if (player != nullptr && viewport->GetTarget() == player) {
				own = viewport.get();
				break;
			}
		}
		// The caller's view first, then the others: a camera left of the new range starts at its edge.
		auto clampLeft = [&](PlayerViewport& viewport) {
			// With the focus at 1000 and a widest view of 400, x is 760. Bounds of X 0 and W 3200
			// become X 760 and W 2440, so the right edge stays at 3200. The edge only moves right.
			const float x = viewport._focus.X - 0.6f * widest;
			if (x > viewport._bounds.X) {
				// The width is cut first because the difference needs the old X.
				viewport._bounds.W -= (x - viewport._bounds.X);
				viewport._bounds.X = x;
			}
		};
		if (own != nullptr) {
			clampLeft(*own);
		}
		for (const std::unique_ptr<PlayerViewport>& viewport : _viewports) {
			if (viewport.get() != own) {
				clampLeft(*viewport);
			}
		}

		for (const std::unique_ptr<PlayerViewport>& viewport : _viewports) {
			Player* target = viewport->GetTarget();
			if (viewport.get() == own || target == nullptr) {
				continue;
			}
			const float x = target->_position.X;
			// Only the horizontal position counts; the right edge itself is already outside.
			if (x >= bounds.X && x < bounds.X + bounds.W) {
				continue;
			}
			const Vorn::Vector2f offset = target->_position - playerPos;
			// A player near the caller is left to walk in: an offset of (60, 80) is exactly 100
			// and does not warp.
			if (std::sqrt(offset.X * offset.X + offset.Y * offset.Y) > LimitWarpDistance) {
				target->WarpToPosition(playerPos, WarpFlags::SkipWarpIn);
				if (own != nullptr) {
					// The warped player now stands where the caller is, so its view takes both the
					// light it fades to and the current one, without a fade of its own.
					viewport->_ambientGoal = own->_ambientGoal;
					viewport->_ambientLevel = own->_ambientLevel;
				}
			}
		}
	}

	void LevelHandler::OverrideCameraView(Player* player, float x, float y, bool topLeft)
	{
		// A single-player level's cameras always follow their players.
		static_cast<void>(player);
		static_cast<void>(x);
		static_cast<void>(y);
		static_cast<void>(topLeft);
	}

	void LevelHandler::ShakeCameraView(Player* player, float duration)
	{
		for (const std::unique_ptr<PlayerViewport>& viewport : _viewports) {
			if (player != nullptr && viewport->GetTarget() == player) {
				// The longer time wins and times do not add up: a shake with 30 left stays at 30
				// when 10 is asked for.
				viewport->_shakeTime = std::max(viewport->_shakeTime, duration);
			}
		}
		// Outside the loop, so the rumble is requested once, whether or not a view follows the
		// player.
		PlayerExecuteRumble(player, "Shake");
	}

	void LevelHandler::ShakeCameraViewNear(const Vorn::Vector2f& pos, float duration)
	{
		for (const std::unique_ptr<PlayerViewport>& viewport : _viewports) {
			Player* target = viewport->GetTarget();
			if (target == nullptr) {
				continue;
			}
			// Measured from the followed player, not from the camera's focus, which may be
			// elsewhere.
			const Vorn::Vector2f offset = target->_position - pos;
			if (std::sqrt(offset.X * offset.X + offset.Y * offset.Y) <= ShakeNearDistance) {
				viewport->_shakeTime = std::max(viewport->_shakeTime, duration);
				PlayerExecuteRumble(target, "Shake");
			}
		}
	}

	void LevelHandler::ShowLevelText(StringView text)
	{
		// A text already on the HUD is not handed over again, and an empty one does not clear it.
		if (_hud == nullptr || text.empty() || text == _hud->GetLevelText()) {
			return;
		}
		_hud->ShowLevelText(text);
	}

	// A negative index gives the whole text, translated if possible; an index from 0 up gives an
	// untranslated piece. An unknown id or a piece past the end gives an empty view. The result is
	// a view, so it must not outlive the text it points into.
	StringView LevelHandler::GetLevelText(std::uint32_t textId, std::int32_t index, std::uint32_t delimiter)
	{
		if (textId >= _levelTexts.size()) {
			return {};
		}
		const StringView text = _levelTexts[textId];
		if (text.empty() || index < 0) {
			// Level texts are translated in the context of their level.
			const String key = String::concatenate(_levelFileName, StringView("\x04"), text);
			// The \x04 between context and text is gettext's key form, so equal texts in two
			// levels can be translated differently. Without a translation the original is
			// returned.
			const StringView translation = Vorn::I18n::Get().LookupTranslation(key.data());
			return (!translation.empty() ? translation : text);
		}
		// The index-th piece between delimiters; the delimiter is one byte.
		std::size_t start = 0;
		// For "A|B|C" and index 1, the first pass ends at 1 and moves start to 2; the second ends
		// at 3 and returns "B". Index 3 reaches the end of the text and returns empty.
		for (std::int32_t piece = 0;; piece++) {
			std::size_t end = start;
			while (end < text.size() && std::uint8_t(text[end]) != delimiter) {
				end++;
			}
			if (piece == index) {
				return text.slice(start, end);
			}
			if (end >= text.size()) {
				return {};
			}
			start = end + 1;
		}
	}

	void LevelHandler::OverrideLevelText(std::uint32_t textId, StringView value)
	{
		if (textId >= _levelTexts.size()) {
			// Text ids of events are single bytes: a larger id from elsewhere (a peer) must not grow the list.
			if (value.empty() || textId > MaxLevelTextId) {
				return;
			}
			// Ids skipped over get empty texts: with 4 texts, id 9 grows the list to 10 and leaves
			// 4 to 8 empty.
			_levelTexts.resize(std::size_t(textId) + 1);
		}
		// An empty value clears a text that exists, though it never grows the list.
		_levelTexts[textId] = value;
	}

	bool LevelHandler::GetTrigger(std::uint8_t triggerId)
	{
		// The tile map holds the triggers: without one they all read false, and SetTrigger() does
		// nothing.
		return _tileMap != nullptr && _tileMap->GetTrigger(triggerId);
	}

	void LevelHandler::SetTrigger(std::uint8_t triggerId, bool newState)
	{
		if (_tileMap != nullptr) {
			_tileMap->SetTrigger(triggerId, newState);
		}
	}

	void LevelHandler::SetWeather(WeatherType type, std::uint8_t intensity)
	{
		_weatherType = type;
		_weatherIntensity = intensity;
	}

	void LevelHandler::PauseGame()
	{
		// Drops the handler's hold on an earlier menu before the new one is built; the assignment
		// alone would construct the new one first.
		_pauseMenu = nullptr;
		_pauseMenu = std::make_shared<UI::Menu::InGameMenu>(this);

		// In a level that cannot pause, the menu opens and the music goes quiet, but the actors
		// and sounds run on.
		if (IsPausable()) {
			if (_rootNode != nullptr) {
				_rootNode->SetUpdateEnabled(false);
			}
			if (!_activeRumbles.empty()) {
				if (Vorn::IInputManager* input = GetInputManager()) {
					for (std::int32_t slot = 0; slot < RumbleGamepadSlots; slot++) {
						// Zero strength for zero time silences the motors, which would otherwise
						// go on shaking behind the menu. _activeRumbles itself is kept.
						input->joystickRumble(slot, 0.0f, 0.0f, 0);
						input->joystickRumbleTriggers(slot, 0.0f, 0.0f, 0);
					}
				}
			}
		}

		if (_music != nullptr) {
			_music->setGain(PausedMusicGain * PreferencesCache::MasterVolume * PreferencesCache::MusicVolume);
		}

		if (IsPausable()) {
			for (const std::shared_ptr<Vorn::IAudioPlayer>& sound : _playingSounds) {
				// Only playing sounds are paused, so that ResumeGame() can pick them out by their
				// state and does not restart ones that had stopped.
				if (sound->state() == Vorn::IAudioPlayer::PlayerState::Playing) {
					sound->pause();
				}
			}
			// The sugar-rush music waits among the paused sounds; the menu has the quiet level music.
			if (_sugarRushMusic != nullptr && _music != nullptr) {
				_music->play();
			}
		}
	}

	// Needs no IsPausable() test: where nothing was paused, the node is merely enabled again and
	// no sound is in the paused state.
	void LevelHandler::ResumeGame()
	{
		if (_rootNode != nullptr) {
			_rootNode->SetUpdateEnabled(true);
		}
		_pauseMenu = nullptr;

		// Takes back the play() of PauseGame() before the loop below restarts the sugar-rush
		// music, so the two do not sound together.
		if (_sugarRushMusic != nullptr && _music != nullptr && _music->state() == Vorn::IAudioPlayer::PlayerState::Playing) {
			_music->pause();
		}
		for (const std::shared_ptr<Vorn::IAudioPlayer>& sound : _playingSounds) {
			if (sound->state() == Vorn::IAudioPlayer::PlayerState::Paused) {
				sound->play();
			}
		}
		if (_music != nullptr) {
			_music->setGain(PreferencesCache::MasterVolume * PreferencesCache::MusicVolume);
		}
		// The key that closed the menu must not open it again as a new press.
		const std::uint64_t menuBit = std::uint64_t(1) << std::uint32_t(PlayerAction::Menu);
		for (PlayerInput& input : _playerInputs) {
			// Set in both the current and the last state, the action looks held; in the current
			// one alone it would look newly pressed.
			input.PressedActions |= menuBit;
			input.PressedActionsLast |= menuBit;
		}
	}

	void LevelHandler::ApplyMusicVolume()
	{
		const float volume = PreferencesCache::MasterVolume * PreferencesCache::MusicVolume;
		if (_music != nullptr) {
			// The same product as in PauseGame(), so a volume changed from the open menu stays
			// quiet: 0.8 master and 0.5 music give 0.04 here and 0.4 after closing.
			_music->setGain(_pauseMenu != nullptr ? PausedMusicGain * volume : volume);
		}
		if (_sugarRushMusic != nullptr) {
			_sugarRushMusic->setGain(volume);
		}
	}

	void LevelHandler::UpdateRichPresence()
	{
		UI::DiscordRpcClient& client = UI::DiscordRpcClient::Get();
		if (!client.IsConnected()) {
			return;
		}
		UI::RichPresence presence;
		const auto parts = StringView(_levelFileName).partition('/');
		// "prince/03_carrot1" splits into "prince" and "03_carrot1", which gives
		// "level-prince-02".
		presence.LargeImage = presenceImageOf(parts[0], parts[2]);

		// The fallback type is never shown: without players both the small image and the suffix
		// are left out.
		const Actors::PlayerType playerType = (!_players.empty() ? _players[0]->_playerType : Actors::PlayerType::Zelk);
		if (!presence.LargeImage.empty()) {
			presence.Details = StringView("Playing episode");
		} else {
			presence.Details = StringView("Playing");
			// Levels without an image of their own get the general one, and the small image shows
			// the first player's character instead.
			presence.LargeImage = StringView("main-transparent");
			if (!_players.empty()) {
				presence.SmallImage = StringView(playerType == Actors::PlayerType::Brix ? "playing-brix"
					: playerType == Actors::PlayerType::Ivra							? "playing-ivra"
																					: "playing-zelk");
			}
		}
		if (!_players.empty()) {
			const StringView suffix = (playerType == Actors::PlayerType::Brix ? " as Brix" : playerType == Actors::PlayerType::Ivra ? " as Ivra" : " as Zelk");
			// The suffix joins either wording, as in "Playing episode as Brix" or "Playing as
			// Ivra".
			presence.Details = String::concatenate(presence.Details, suffix);
		}
		client.SetRichPresence(presence);
	}
}
