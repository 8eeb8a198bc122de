/*
 * Runs the main menu screen. The constructor picks a background tile set, requests metadata and
 * fonts, chooses the music and shows the first section; OnBeginFrame then advances input, snow,
 * music, scrolling, fades and sections. The scroll and the fades scale with the frame time factor,
 * while the music delays count whole frames. PlayMenuMusic only selects a track and sets a delay,
 * and OnBeginFrame starts it when that delay runs out. OnInitializeViewport sizes the render pass
 * and attaches the canvases, and a graphics preference change runs it again. Requests for a level,
 * the saved state or a server go straight to the root controller.
 */
#include "Zelk2/UI/Menu/Core/MainMenu.h"

#include "Shared/Base/DateTime.h"
#include "Shared/Base/Log.h"
#include "Vorn/Application.h"
#include "Vorn/Audio/AudioStreamPlayer.h"
#include "Vorn/Base/FrameTimer.h"
#include "Vorn/Base/Random.h"
#include "Vorn/Graphics/IGfxDevice.h"
#include "Vorn/Graphics/Viewport.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/IRootController.h"
#include "Zelk2/LevelInitialization.h"
#include "Zelk2/Multiplayer/NetworkManager.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/Tiles/TileSet.h"
#include "Zelk2/UI/DiscordRpcClient.h"
#include "Zelk2/UI/Menu/BeginSection.h"
#include "Zelk2/UI/Menu/FirstRunSection.h"
#include "Zelk2/UI/Menu/Core/MenuContent.h"

#include <algorithm>
#include <utility>

using Haxel::Containers::StringView;

namespace Zelk2::UI::Menu
{
	namespace
	{
		constexpr std::int32_t LayerSize = 8;
		/** Fire and Menu, held in this frame and in the previous one: a button held from the previous screen acts only when pressed again. */
		constexpr std::uint32_t HeldAtStart = (1u << std::uint32_t(PlayerAction::Fire) | 1u << std::uint32_t(PlayerAction::Menu)) * 0x10001u;

		// Each entry is the tile id at the left end of a row, and the other seven tiles follow by
		// consecutive ids. The step between rows need not be constant: the seventh row here covers
		// 451 to 458.
		constexpr std::uint16_t DiamondRows[LayerSize] = {240, 250, 260, 270, 280, 290, 451, 461};
		constexpr std::uint16_t XmasRows[LayerSize] = {420, 430, 440, 450, 460, 470, 480, 490};
		constexpr std::uint16_t EasterRows[LayerSize] = {360, 370, 380, 390, 400, 410, 420, 430};

		float frameTimeFactor()
		{
			// Without a frame timer the factor is 1, so movement advances by its plain per-frame
			// amounts.
			const Vorn::FrameTimer* timer = Vorn::GetApplication().GetFrameTimer();
			return (timer != nullptr ? timer->GetTimeStepFactor() : 1.0f);
		}
	}

	MainMenu::MainMenu(IRootController* root, bool afterIntro)
		: _rootController(root), _texturedBackgroundPass(this), _texturedBackgroundPhase(0.0f), _theme(BackgroundTheme::None),
			_transitionWhite(afterIntro ? 1.0f : 0.0f), _logoTransition(0.0f), _musicStartDelay(0), _pressedKeys(KeyBits),
			_hasVersionText(false)
	{
		if (Vorn::IGfxDevice* device = Vorn::GetApplication().GetGfxDevice()) {
			device->setWindowTitle("Zelk\xc2\xb2 Solvane");
		}
		CreateCanvases();

		ContentResolver& resolver = ContentResolver::Get();
		resolver.BeginLoading();
		ChooseTheme();
		_metadata = resolver.RequestMetadata(MenuMetadataPath, false);
		// Without the metadata the menu is left with no section and no music. EndLoading is still
		// called here, so that the BeginLoading above has its counterpart on this path too.
		if (_metadata == nullptr) {
			HX_LOG_AT(Assert, "Cannot load required metadata");
			resolver.EndLoading();
			return;
		}
		if (!resolver.IsHeadless()) {
			_smallFont = resolver.RequestFont(0);
			_mediumFont = resolver.RequestFont(1);
		}
		PlayMenuMusic();
		resolver.EndLoading();

		// Set before the first section is shown, so that no section starts out with these buttons
		// counting as newly pressed.
		_pressedActions = HeldAtStart;
		SwitchToSection(std::make_unique<BeginSection>());
		// Comes after the begin section, because Reset expects that one at the bottom of the
		// stack.
		if ((root->GetStateFlags() & RootControllerFlags::IsPlayable) != 0 && PreferencesCache::FirstRun) {
			SwitchToSection(std::make_unique<FirstRunSection>());
		}

		DiscordRpcClient& richPresence = DiscordRpcClient::Get();
		if (PreferencesCache::EnableDiscordIntegration && richPresence.IsConnected()) {
			RichPresence presence;
			presence.State = "Resting in main menu";
			presence.LargeImage = "main-transparent";
			richPresence.SetRichPresence(presence);
		}
	}

	MainMenu::~MainMenu()
	{
		// The canvases hang under the passes' nodes, which go before the container base.
		DetachCanvases();
	}

	const std::uint16_t* MainMenu::GetThemeRowStarts(BackgroundTheme theme) noexcept
	{
		switch (theme) {
			case BackgroundTheme::Diamond: return DiamondRows;
			case BackgroundTheme::Xmas: return XmasRows;
			case BackgroundTheme::Easter:
			case BackgroundTheme::Carrot: return EasterRows;
			default: return nullptr;
		}
	}

	void MainMenu::ChooseTheme()
	{
		ContentResolver& resolver = ContentResolver::Get();
		// The members change only on success, so a failed attempt leaves the way open for the next
		// name. The theme is set together with the tile set because FillTileLayer picks its rows
		// by it.
		auto tryLoad = [this, &resolver](StringView name, BackgroundTheme theme) {
			std::unique_ptr<Tiles::TileSet> tileSet = resolver.RequestTileSetByName(name, 0, true, nullptr);
			if (tileSet == nullptr) {
				return false;
			}
			_tileSet = std::move(tileSet);
			_theme = theme;
			return true;
		};

		const Haxel::DateTime now = Haxel::DateTime::FromUnixMilliseconds(Haxel::DateTime::UnixMillisecondsNow());
		// Months count from 0, so 11 is December and 0 is January. An invalid date, or a year
		// before 2000, does not count as winter.
		const bool winter = (now.IsValid() && now.year >= 2000 && (now.month == 11 || now.month == 0));
		// Short-circuit evaluation stops at the first set that loads. In December without "xmas2"
		// the order goes on with "easter99", then "carrot1", then "diam2".
		const bool loaded = (winter && tryLoad("xmas2", BackgroundTheme::Xmas)) || tryLoad("easter99", BackgroundTheme::Easter) ||
			tryLoad("carrot1", BackgroundTheme::Carrot) || tryLoad("diam2", BackgroundTheme::Diamond);
		if (loaded) {
			FillTileLayer();
			return;
		}
		_tileSet.reset();
		_theme = BackgroundTheme::None;
		if (!resolver.IsHeadless()) {
			// A tile set loaded before, by the last level for instance, may have replaced it.
			resolver.ApplyDefaultPalette();
		}
	}

	void MainMenu::FillTileLayer()
	{
		const std::uint16_t* rows = GetThemeRowStarts(_theme);
		if (rows == nullptr) {
			return;
		}
		// The whole layer fits one page of a tile map's layer, so its cells lie in one run for the tile image.
		static_assert(LayerSize * LayerSize <= Tiles::TileMapLayer::TilesPerPage);
		auto page = std::make_unique<Tiles::LayerTile[]>(std::size_t(LayerSize * LayerSize));
		for (std::int32_t y = 0; y < LayerSize; y++) {
			for (std::int32_t x = 0; x < LayerSize; x++) {
				Tiles::LayerTile& tile = page[std::size_t(y * LayerSize + x)];
				// Gives the tile's other fields their empty values before the id is set.
				tile = Tiles::EmptyLayerTile;
				// For the Xmas theme, x = 3 and y = 2 give 440 + 3 = 443, stored at index 2 * 8 +
				// 3 = 19.
				tile.TileId = std::uint16_t(rows[y] + x);
			}
		}
		_tileLayer.TilePages = std::make_unique<std::unique_ptr<Tiles::LayerTile[]>[]>(1);
		_tileLayer.TilePages[0] = std::move(page);
		_tileLayer.PageCount = 1;
		_tileLayer.TileCount = std::uint64_t(LayerSize * LayerSize);
		_tileLayer.Width = LayerSize;
		_tileLayer.Height = LayerSize;
		_tileLayer.Visible = true;
	}

	void MainMenu::PlayMenuMusic()
	{
		ContentResolver& resolver = ContentResolver::Get();
		if (PreferencesCache::EnableReforgedMainMenu) {
			const std::uint32_t pick = Vorn::Random().Next();
			_music = resolver.GetMusic((pick & 1) != 0 ? "bonus2.qzb" : "bonus3.qzb");
		} else {
			// Drops the current track so that the null check below falls through to the menu
			// track, the same path a missing bonus track takes.
			_music.reset();
		}
		if (_music == nullptr) {
			_music = resolver.GetMusic("menu.qzb");
			if (_music == nullptr) {
				return;
			}
		}
		_music->setLooping(true);
		_music->setGain(PreferencesCache::MasterVolume * PreferencesCache::MusicVolume);
		_music->setSourceRelative(true);
		// With a delay of 2, the first OnBeginFrame lowers it to 1 and the second reaches 0 and
		// starts playback.
		_musicStartDelay = MusicStartDelay;
	}

	Vorn::Vector2i MainMenu::GetViewSize()
	{
		return _upscalePass.GetViewSize();
	}

	void MainMenu::OnBeginFrame()
	{
		const float timeMult = frameTimeFactor();
		UpdatePressedActions();

		if (_theme == BackgroundTheme::Xmas && PreferencesCache::EnableReforgedMainMenu) {
			SpawnSnow(timeMult);
		}
		// Runs whatever the theme or preference, so flakes already in the air keep moving after
		// spawning has been switched off.
		AdvanceSnow(timeMult);

		if (_musicStartDelay > 0) {
			_musicStartDelay--;
			if (_musicStartDelay == 0 && _music != nullptr) {
				_music->play();
			}
		} else if (_music != nullptr && _music->state() == Vorn::IAudioPlayer::PlayerState::Stopped) {
			// The countdown branch above takes over from the next frame, so the stopped state is
			// not looked at again until the track has been restarted.
			_musicStartDelay = MusicRestartDelay;
		}

		RemoveStoppedSounds();

		_texturedBackgroundPos.X += 1.2f * timeMult;
		// The vertical speed swings between -0.8 and 0.4 per frame at factor 1, averaging -0.2.
		// The phase grows by 0.001, so one full swing takes about 6283 such frames.
		_texturedBackgroundPos.Y += (0.6f * std::sin(_texturedBackgroundPhase) - 0.2f) * timeMult;
		_texturedBackgroundPhase += 0.001f * timeMult;

		if (_transitionWhite > 0.0f) {
			// At factor 1 the cover fades in about 50 frames, and the logo transition below takes
			// about 25. Both are clamped, so a long frame cannot overshoot the end value.
			_transitionWhite = std::max(_transitionWhite - 0.02f * timeMult, 0.0f);
		}
		if (_logoTransition < 1.0f) {
			_logoTransition = std::min(_logoTransition + 0.04f * timeMult, 1.0f);
		}
		if (_touchTime > 0.0f) {
			_touchTime -= timeMult;
		}
		UpdateSections(timeMult);
	}

	void MainMenu::OnInitializeViewport(std::int32_t width, std::int32_t height)
	{
		if (Vorn::GetApplication().GetGfxDevice() == nullptr) {
			// Nothing draws without a window.
			return;
		}
		const Vorn::Vector2i renderSize = Rendering::ComputeRenderSize(width, height);
		_upscalePass.Initialize(renderSize.X, renderSize.Y, width, height);
		// The UI view size derives from the upscale pass, so the pass must be initialized first;
		// the clip rectangle is then cut again for the new layout.
		ComputeUiViewSize(_upscalePass.GetViewSize());
		if (GetCurrentSection() != nullptr) {
			ApplyCurrentClipRectangle();
		}

		_upscalePass.RegisterViewports();
		AttachCanvases(_upscalePass);

		_texturedBackgroundPass.Initialize();
	}

	void MainMenu::ApplyCurrentClipRectangle()
	{
		if (MenuSection* current = GetCurrentSection()) {
			SetClipRectangle(current->GetClipRectangle(_contentBounds), {});
		}
	}

	void MainMenu::OnKeyPressed(const Vorn::KeyboardEvent& event)
	{
		// The unsigned cast makes a negative key code huge, so one comparison guards both ends of
		// the bit array. Keys outside the range are not recorded but are still forwarded.
		if (std::uint64_t(event.sym) < KeyBits) {
			_pressedKeys.set(std::uint64_t(event.sym), true);
		}
		ForwardKeyPressed(event);
	}

	void MainMenu::OnKeyReleased(const Vorn::KeyboardEvent& event)
	{
		if (std::uint64_t(event.sym) < KeyBits) {
			_pressedKeys.set(std::uint64_t(event.sym), false);
		}
		ForwardKeyReleased(event);
	}

	void MainMenu::OnTextInput(const Vorn::TextInputEvent& event)
	{
		ForwardTextInput(event);
	}

	void MainMenu::OnTouchEvent(const Vorn::TouchEvent& event)
	{
		ForwardTouchEvent(event, _canvases[MainCanvas]->ViewSize);
	}

	void MainMenu::ChangeLevel(LevelInitialization&& levelInit)
	{
		_rootController->ChangeLevel(std::move(levelInit));
	}

	bool MainMenu::HasResumableState()
	{
		return _rootController->HasResumableState();
	}

	void MainMenu::ResumeSavedState()
	{
		_rootController->ResumeSavedState();
	}

	void MainMenu::ConnectToServer(StringView address, std::uint16_t port)
	{
		_rootController->ConnectToServer(address, port, {});
	}

	bool MainMenu::CreateServer(Zelk2::Multiplayer::ServerInitialization&& serverInit)
	{
		return _rootController->CreateServer(std::move(serverInit));
	}

	void MainMenu::ApplyPreferencesChanged(ChangedPreferencesType type)
	{
		if (HasFlag(type, ChangedPreferencesType::Graphics)) {
			// OnInitializeViewport registers the viewports again, so the chain is emptied first to
			// keep old entries from staying beside the new ones.
			Vorn::Viewport::GetChain().clear();
			if (const Vorn::IGfxDevice* device = Vorn::GetApplication().GetGfxDevice()) {
				OnInitializeViewport(device->drawableWidth(), device->drawableHeight());
			}
		}
		if (HasFlag(type, ChangedPreferencesType::Audio) && _music != nullptr) {
			_music->setGain(PreferencesCache::MasterVolume * PreferencesCache::MusicVolume);
		}
		ApplyCommonPreferencesChanged(type);
		if (HasFlag(type, ChangedPreferencesType::MainMenu)) {
			PlayMenuMusic();
		}
	}

	void MainMenu::DrawStringShadow(StringView text, std::int32_t& charOffset, float x, float y, std::uint16_t z, Alignment alignment,
		const Vorn::Colorf& color, float scale, float angleOffset, float varianceX, float varianceY, float speed, float charSpacing, float lineSpacing)
	{
		if (_logoTransition < 1.0f) {
			// Every text flies in from wide random offsets while the menu opens.
			const float k = 2.0f * (1.0f - _logoTransition);
			angleOffset += 0.5f * k;
			varianceX += 400.0f * k;
			varianceY += 400.0f * k;
			// Scales the speed by 1 - 0.6k. At the start k is 2, so 0.4 becomes -0.08; halfway k
			// is 1 and it becomes 0.16; at the end the caller's value is back.
			speed -= 0.6f * k * speed;
		}
		MenuContainerBase::DrawStringShadow(text, charOffset, x, y, z, alignment, color, scale, angleOffset, varianceX, varianceY, speed, charSpacing,
			lineSpacing);
	}

	void MainMenu::Reset()
	{
		// A running transition is completed first, so that the stack examined below is settled.
		if (_transition.State != SectionTransition::None) {
			FinishTransition();
		}
		auto isFirst = [](const std::unique_ptr<MenuSection>& section) { return section->As<BeginSection>() != nullptr; };
		if (_sections.size() == 1 && isFirst(_sections[0])) {
			return;
		}
		// Removes sections from the top until only a begin section is left. If the bottom one is
		// of another type, the stack empties and a new begin section is made below.
		while (!_sections.empty() && !(_sections.size() == 1 && isFirst(_sections[0]))) {
			std::unique_ptr<MenuSection> taken = std::move(_sections.back());
			_sections.pop_back();
			Retire(std::move(taken));
		}
		if (_sections.empty()) {
			SwitchToSection(std::make_unique<BeginSection>());
			return;
		}
		{
			// The scope covers just the OnShow call and ends with this block, before the clip
			// rectangle is applied.
			SectionCallScope scope(*this);
			_sections[0]->OnShow(this);
		}
		// All-zero bounds mean there is no layout to cut yet; OnInitializeViewport applies the
		// rectangle later.
		if (_contentBounds.X != 0 || _contentBounds.Y != 0 || _contentBounds.W != 0 || _contentBounds.H != 0) {
			ApplyCurrentClipRectangle();
		}
	}

	void MainMenu::ResetSections()
	{
		// Unlike Reset, this does not keep an existing begin section, so its state is lost as
		// well.
		ClearSections();
		SwitchToSection(std::make_unique<BeginSection>());
	}

	Rendering::UpscaleRenderPassWithLayers* MainMenu::GetUpscalePass()
	{
		return &_upscalePass;
	}

	const Vorn::BitArray& MainMenu::GetPressedKeys()
	{
		return _pressedKeys;
	}
}
