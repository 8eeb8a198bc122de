// Starting a level: loading its file, attaching what the loader produced, preloading what its
// events will need and spawning the players.

#include "Zelk2/LevelHandler/LevelHandler.h"
#include "Zelk2/LevelHandler/CommonContent.h"
#include "Zelk2/Actors/Explosion.h"

#include "Shared/Base/Log.h"
#include "Shared/Base/LogLines.h"
#include "Shared/IO/FileSystem.h"
#include "Vorn/Application.h"
#include "Vorn/Audio/AudioStreamPlayer.h"
#include "Vorn/Base/I18n.h"
#include "Vorn/Graphics/IGfxDevice.h"
#include "Vorn/Graphics/SceneNode.h"
#include "Vorn/Graphics/Texture.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/Events/EventMap.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/Tiles/TileCollisionParams.h"
#include "Zelk2/Tiles/TileMap.h"
#include "Zelk2/UI/HUD.h"
#include "Zelk2/UI/DiscordRpcClient.h"
#include "Zelk2/UI/InGameConsole.h"

#include <cmath>

using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Zelk2::Actors::Player;

namespace Zelk2
{
	namespace
	{
		/** The program's name in window titles. */
		constexpr StringView ProgramTitle = "Zelk\xc2\xb2 Solvane";
		/** The episode folder of every level outside the known episodes. */
		constexpr StringView UnknownEpisode = "unknown";
		/** Render layer of the first player; each further player is drawn one layer below. */
		constexpr std::int32_t FirstPlayerLayer = 520;
		/** The box a player needs at a spawn position, relative to it. */
		constexpr float SpawnBoxHalfWidth = 11.0f;
		// For a candidate at (100, 200) the box covers X 89 to 111 and Y 182 to 220, since Y grows
		// downwards.
		constexpr float SpawnBoxAbove = 18.0f;
		constexpr float SpawnBoxBelow = 20.0f;
	}

	// A given level state takes precedence: StartLevel is then not called from here, and
	// `levelInit` is handed on beside the state.
	bool LevelHandler::Initialize(const LevelInitialization& levelInit)
	{
		if (levelInit.LevelState != nullptr) {
			return InitializeFromLevelState(levelInit.LevelState, levelInit);
		}
		return StartLevel(levelInit);
	}

	// Copies the settings into members first, because LoadLevel and GetDifficultyForLoading read
	// the name and the difficulty from there and not from `levelInit`. Returns false when no
	// descriptor could be loaded; the root node and the console exist even then.
	bool LevelHandler::StartLevel(const LevelInitialization& levelInit)
	{
		_levelFileName = levelInit.LevelName;
		_difficulty = std::uint8_t(levelInit.Difficulty);
		_isReforged = levelInit.IsReforged;
		_cheatsUsed = levelInit.CheatsUsed;
		_elapsedMillisecondsBegin = levelInit.ElapsedMilliseconds;

		ContentResolver& resolver = ContentResolver::Get();
		resolver.BeginLoading();

		_noiseTexture = resolver.CreateNoiseTexture();
		_rootNode = std::make_unique<Vorn::SceneNode>();
		// The actors' nodes belong to the actors and the tile map to this handler.
		_rootNode->SetDeleteChildrenOnDestruction(false);
		_console = std::make_unique<UI::InGameConsole>(this);

		bool loaded;
		{
			// The descriptor lives in its own block, so whatever AttachComponents did not take
			// from it is destroyed before EndLoading is called.
			LevelDescriptor descriptor;
			loaded = LoadLevel(descriptor);
			if (loaded) {
				// Written before AttachComponents, which moves the display name out of the
				// descriptor.
				UI::InGameConsole::WriteLine(UI::MessageLevel::Debug,
					Vorn::I18n::Get().GetTranslationFormatted("Level \"{}\" initialized", descriptor.DisplayName));
				// The order matters: SpawnPlayers takes start positions from the event map, free
				// room from the tile map and the views' first light from the ambient colour, and
				// PreloadCommonResources walks the event map. All of these are set by
				// AttachComponents.
				AttachComponents(std::move(descriptor));
				SpawnPlayers(levelInit);
				_returnLevelState = levelInit.PreviousLevelState;
				PreloadCommonResources();
			} else if (!Vorn::Application::IsTerminationRequested()) {
				// A load the program's end stopped has said so; the program ends, nothing failed.
				LOGE("Cannot load level \"{}\"", Haxel::EscapeControlBytes(_levelFileName));
			}
		}

		// Reached after a failed load as well, so that each BeginLoading gets its EndLoading.
		resolver.EndLoading();
		return loaded;
	}

	// Tries the level under its own name, then once more under the "unknown" episode. `descriptor`
	// is meant for use only when this returns true.
	bool LevelHandler::LoadLevel(LevelDescriptor& descriptor)
	{
		// The name may come from the command line, a saved game or a peer: it must stay a content name.
		if (!IsSafeContentName(_levelFileName)) {
			return false;
		}
		ContentResolver& resolver = ContentResolver::Get();
		const LevelLoadOptions options = GetDifficultyForLoading();
		if (resolver.LoadLevel(_levelFileName, options, descriptor)) {
			return true;
		}
		if (Vorn::Application::IsTerminationRequested()) {
			return false;
		}
		// Levels outside the known episodes are converted into "unknown/": try there once.
		const auto pieces = StringView(_levelFileName).partition('/');
		// The name already points into the fallback folder, so a second try would ask for the same
		// file again.
		if (pieces[0] == UnknownEpisode) {
			return false;
		}
		// Only the episode part is exchanged: "cave/level1" becomes "unknown/level1".
		const String fallbackName = String::concatenate(UnknownEpisode, StringView("/"), pieces[2]);
		if (!IsSafeContentName(fallbackName)) {
			return false;
		}
		// Starts from an empty descriptor, so that nothing the failed first try may have filled in
		// mixes with the second level.
		descriptor = LevelDescriptor();
		return resolver.LoadLevel(fallbackName, options, descriptor);
	}

	// Reads `_difficulty`, so StartLevel has to set that before it calls LoadLevel.
	LevelLoadOptions LevelHandler::GetDifficultyForLoading()
	{
		LevelLoadOptions options;
		options.Difficulty = _difficulty;
		options.MultiplayerEvents = false;
		return options;
	}

	// Takes the loaded level over: names, maps and texts are moved out of the descriptor, the
	// plain values copied. The music path and the full path are not moved, as StartMusic and
	// LoadLevelScripts still read them further down.
	void LevelHandler::AttachComponents(LevelDescriptor&& descriptor)
	{
		_levelDisplayName = std::move(descriptor.DisplayName);
		// The name comes from the file: a zero or control byte in it is written out, not obeyed.
		LOGI("Level \"{}\" (from \"{}.qzl\") loaded", Haxel::EscapeControlBytes(_levelDisplayName), Haxel::EscapeControlBytes(_levelFileName));

		if (Vorn::IGfxDevice* gfxDevice = Vorn::GetApplication().GetGfxDevice()) {
			gfxDevice->setWindowTitle(GetWindowTitle(_levelDisplayName));
		}

		_defaultNextLevel = std::move(descriptor.NextLevel);
		_defaultSecretLevel = std::move(descriptor.SecretLevel);

		// A map from an earlier level has to leave the scene tree before the assignment below lets
		// go of it.
		if (_tileMap != nullptr) {
			_tileMap->RemoveFromParent();
		}
		_tileMap = std::move(descriptor.TileMap);
		_eventMap = std::move(descriptor.EventMap);
		Vorn::Vector2i levelSize;
		if (_tileMap != nullptr) {
			_tileMap->SetOwner(this);
			_tileMap->SetParent(_rootNode.get());
			levelSize = _tileMap->GetLevelBounds();
		}
		if (_eventMap != nullptr) {
			_eventMap->SetLevelHandler(this);
		}
		// The view may roam the whole level at first; the whole-number bounds and their animated
		// counterpart start out equal.
		_viewBounds = Vorn::Recti(0, 0, levelSize.X, levelSize.Y);
		_viewBoundsAnimated = Vorn::Rectf(0.0f, 0.0f, float(levelSize.X), float(levelSize.Y));

		// The fourth component is the light level and the first three are the colour.
		// AssignViewport copies them into each new view, so they have to be set before the players
		// are spawned.
		_ambientColor = Vorn::Vector4f(descriptor.AmbientColor[0], descriptor.AmbientColor[1], descriptor.AmbientColor[2], descriptor.AmbientColor[3]);
		_weatherType = WeatherType(descriptor.WeatherType);
		_weatherIntensity = descriptor.WeatherIntensity;
		// Replaces the constructor's huge value, with which no ordinary position counts as under
		// water. StartLevelSound muffles a sound whose Y is at or beyond this level.
		_waterLevel = float(descriptor.WaterLevel);

		// StartMusic records only the current path, so the level's default is kept here.
		_musicDefaultPath = descriptor.MusicPath;
		StartMusic(descriptor.MusicPath);

		if (!descriptor.LevelTexts.empty()) {
			_levelTexts = std::move(descriptor.LevelTexts);
		} else {
			// Without this, texts of an earlier level would stay behind when the new one has none.
			_levelTexts.clear();
		}

		LoadLevelScripts(descriptor.FullPath);
	}

	// A level without a display name gets the program's name alone, with no dangling " - ".
	String LevelHandler::GetWindowTitle(StringView displayName)
	{
		return (displayName.empty() ? String(ProgramTitle) : String::concatenate(ProgramTitle, StringView(" - "), displayName));
	}

	// Begins the level's own music and tells whether it was started. The state stays 0 on every
	// early return and becomes 2 only after play() was called.
	bool LevelHandler::StartMusic(StringView path)
	{
		// Remembered before the file is opened: when that fails, a later BeginPlayMusic with the
		// same path and no forced reload does not try it again.
		_musicCurrentPath = path;
		_music.reset();
		_musicState = 0;
		if (path.empty()) {
			return false;
		}
		_music = ContentResolver::Get().GetMusic(path);
		if (_music == nullptr) {
			return false;
		}
		_music->setLooping(true);
		_music->setGain(PreferencesCache::MasterVolume * PreferencesCache::MusicVolume);
		_music->play();
		_musicState = 2;
		return true;
	}

	// Runs no script: it only looks for a script file beside the level and logs a warning when
	// there is one. For "levels/cave.qzl" that is "levels/cave.qzas".
	void LevelHandler::LoadLevelScripts(StringView levelPath)
	{
		if (!PreferencesCache::AllowLevelScripts) {
			return;
		}
		StringView withoutExtension = levelPath;
		const StringView fileName = Haxel::IO::FileSystem::GetFileName(levelPath);
		// The dot is searched in the file name alone, so one in a folder name, as in "a.b/cave",
		// cuts nothing off; a leading dot does not count as an extension either. Cutting at the
		// pointer needs `fileName` to be a view into `levelPath`.
		if (const char* dot = fileName.findLast('.').data(); dot != nullptr && dot != fileName.data()) {
			withoutExtension = levelPath.prefix(dot);
		}
		const String scriptPath = Haxel::IO::FileSystem::FindPathCaseInsensitive(String::concatenate(withoutExtension, StringView(".qzas")));
		if (!scriptPath.empty() && Haxel::IO::FileSystem::IsReadableFile(scriptPath)) {
			LOGW("Level requires scripting, but scripting support is disabled in this build");
		}
	}

	std::unique_ptr<UI::HUD> LevelHandler::CreateHUD()
	{
		return std::make_unique<UI::HUD>(this);
	}

	// Goes through the carry-over slots and spawns a player for each one in use. The slot number,
	// not the count of players spawned so far, decides the player's index, layer and offset.
	void LevelHandler::SpawnPlayers(const LevelInitialization& levelInit)
	{
		const std::int32_t playerCount = levelInit.GetPlayerCount();
		// Players stand apart, each pulled back towards the start where its box is blocked.
		const std::int32_t base = -5 * (playerCount - 1);

		for (std::int32_t i = 0; i < LevelInitialization::MaxPlayerCount; i++) {
			const PlayerCarryOver& carryOver = levelInit.PlayerCarryOvers[i];
			const std::uint8_t playerType = carryOver.Type;
			// Type 0 marks an unused slot.
			if (playerType == 0) {
				continue;
			}

			Vorn::Vector2f position(-1.0f, -1.0f);
			if (_eventMap != nullptr) {
				position = _eventMap->GetSpawnPosition(Actors::PlayerType(playerType));
				// Both coordinates negative mean that the map has no start for this type; the
				// start of type Zelk is then used instead.
				if (position.X < 0.0f && position.Y < 0.0f) {
					position = _eventMap->GetSpawnPosition(Actors::PlayerType::Zelk);
				}
			}
			if (position.X < 0.0f && position.Y < 0.0f) {
				LOGW("Level has no start position for player {}, the player cannot be spawned", i);
				continue;
			}

			// With two players `base` is -5, which gives slot 0 the offset (-5, 5) and slot 1 the
			// offset (5, -15). A lone player in slot 0 gets no offset.
			const Vorn::Vector2f offset(float(base + 10 * i), float(-base - 20 * i));
			position = FindFreeSpawnPosition(position, offset);

			std::shared_ptr<Player> player = CreatePlayer(i);
			// The type and the slot travel as event parameters; the remaining bytes are zero.
			std::uint8_t playerParams[EventParameterSize] = {playerType, std::uint8_t(i)};
			Actors::ActorActivationDetails details;
			details.Level = this;
			details.Position = Vorn::Vector3i(std::int32_t(position.X), std::int32_t(position.Y), FirstPlayerLayer - i);
			details.EventParams = playerParams;
			player->Initialize(details);

			// Taken before the shared pointer is moved into AddActor, which leaves `player` empty.
			Player* ptr = player.get();
			_players.push_back(ptr);
			AddActor(std::move(player));
			AssignViewport(ptr);
			ptr->ReceiveLevelCarryOver(ExitType(levelInit.LastExitType), carryOver);
		}

		// Made even when no player could be spawned. AttachHUD does nothing until a view size is
		// known; OnInitializeViewport calls it again then.
		_hud = CreateHUD();
		_hud->BeginFadeIn();
		AttachHUD();
	}

	// The index is not needed here, as the player receives its slot through the event parameters
	// in SpawnPlayers.
	std::shared_ptr<Player> LevelHandler::CreatePlayer(std::int32_t playerIndex)
	{
		static_cast<void>(playerIndex);
		return std::make_shared<Player>();
	}

	// Tries the full offset, half of it and none: for (5, -15) that is (5, -15), (2.5, -7.5) and
	// (0, 0). When all three are blocked the start position is returned all the same, so a result
	// does not prove that the box is free. A zero offset skips the test.
	Vorn::Vector2f LevelHandler::FindFreeSpawnPosition(const Vorn::Vector2f& position, const Vorn::Vector2f& offset)
	{
		if (_tileMap == nullptr || (offset.X == 0.0f && offset.Y == 0.0f)) {
			return position;
		}
		for (float factor : {1.0f, 0.5f, 0.0f}) {
			const Vorn::Vector2f candidate = position + offset * factor;
			Tiles::TileCollisionParams params;
			params.Downwards = true;
			const Vorn::AABBf box(candidate.X - SpawnBoxHalfWidth, candidate.Y - SpawnBoxAbove, candidate.X + SpawnBoxHalfWidth,
				candidate.Y + SpawnBoxBelow);
			if (_tileMap->IsBoxFree(box, params)) {
				return candidate;
			}
		}
		return position;
	}

	bool LevelHandler::AreCheatsAllowed(Player* player)
	{
		static_cast<void>(player);
		return PreferencesCache::AllowCheats;
	}

	void LevelHandler::PreloadCommonResources()
	{
		ContentResolver& resolver = ContentResolver::Get();
		// Until this is set, PlayCommonSfx and StartSugarRushMusic return without playing.
		_commonResources = resolver.RequestMetadata(CommonContent::MetadataPaths[0], false);
		resolver.RequestMetadata(Actors::Explosion::MetadataPath, false);

		if (_eventMap != nullptr) {
			// Through the map's owner, as every user of the map reaches the spawner.
			Events::EventSpawner* spawner = _eventMap->GetLevelHandler()->GetEventSpawner();
			_eventMap->ForEachLayoutTile([spawner](const Events::EventMap::EventTile& tile) {
				// Weather acts through the level, not through an actor; generators are preloaded by their list below.
				const std::uint16_t type = std::uint16_t(tile.Type) & ~std::uint16_t(GeneratorEventMarker);
				if (type != 0 && tile.Type != EventType::Weather) {
					spawner->PreloadEvent(tile.Type, tile.Params);
				}
			});
			for (const Events::EventMap::GeneratorInfo& generator : _eventMap->GetGenerators()) {
				spawner->PreloadEvent(generator.Type, generator.EventParams);
			}
		}

		// Repeating this is harmless: a name already registered yields null from
		// CreateRumbleEffect, and its keyframes are not appended twice.
		InitializeRumbleEffects();

		if (PreferencesCache::EnableDiscordIntegration && UI::DiscordRpcClient::Get().IsConnected()) {
			UpdateRichPresence();
		}

		// A headless resolver is not asked for a font; the console is then given null.
		UI::Font* font = (resolver.IsHeadless() ? nullptr : resolver.RequestFont(0));
		if (_console != nullptr) {
			_console->SetFont(font);
		}
	}
}
