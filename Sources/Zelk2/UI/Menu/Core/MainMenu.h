#pragma once

// The main menu: the screen the root controller shows when no level, cinematic or loading screen
// runs, and at once the menu container of the story menus. Each concern has its own source file:
// - construction, the frame, input, the owner's requests and the section stack: MainMenu.cpp
// - what the three canvases draw around the sections, the textured background, the legacy pattern
//   layers, the title, the version line and the snow: MainMenu.Background.cpp

#include "Shared/Containers/SmallVector.h"
#include "Vorn/Base/BitArray.h"
#include "Vorn/Base/TypeId.h"
#include "Vorn/Graphics/RHI/RenderBackend.h"
#include "Vorn/Graphics/RenderCommand.h"
#include "Vorn/Graphics/SceneNode.h"
#include "Zelk2/IScreenHandler.h"
#include "Zelk2/Rendering/UpscaleRenderPass.h"
#include "Zelk2/Tiles/DestructibleDebris.h"
#include "Zelk2/Tiles/TileMap.h"
#include "Zelk2/UI/Menu/Core/MenuContainerBase.h"
#include "Zelk2/UI/Menu/Core/MenuSection.h"

#include <cstdint>
#include <memory>

namespace Vorn
{
	class AudioStreamPlayer;
	class Camera;
	class Texture;
	class Viewport;
}

namespace Zelk2
{
	class IRootController;
}

namespace Zelk2::Tiles
{
	struct TileSet;
}

namespace Zelk2::UI::Menu
{
	/**
		The main menu screen and container. It picks a seasonal tile set for its scrolling background,
		plays the menu music, shows the begin section first and forwards its sections' requests (a
		level, the saved game, a server) to the root controller. Made by the root controller through
		IScreenHandler::Create(); main thread only.
	*/
	class MainMenu : public IScreenHandler, public MenuContainerBase
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0x11C552C07C8F38F1ull, IScreenHandler, MenuContainerBase)

		/** The seasonal look: which tile set the background is made of. */
		enum class BackgroundTheme : std::int32_t
		{
			None = 0,
			/** "easter99" */
			Easter = 1,
			/** "carrot1" */
			Carrot = 2,
			/** "diam2" */
			Diamond = 3,
			/** "xmas2" */
			Xmas = 4,
		};

		/** The program's version as the version line shows it. */
		static constexpr Haxel::Containers::StringView Version = "3.9.0";
		/** Engine key codes below this are recorded in GetPressedKeys(). */
		static constexpr std::uint64_t KeyBits = 228;
		/** Frames between the construction and the start of the music, and between its end and a new start. */
		static constexpr std::int32_t MusicStartDelay = 2;
		static constexpr std::int32_t MusicRestartDelay = 60;

		/**
			Renders the theme's 8 × 8 tile layer into a texture of 32 pixels per tile, on the first two
			frames after it is set up and on one more frame after every later set-up; the main canvas
			spreads that texture over the view with the textured-background program.
		*/
		class TexturedBackgroundPass : public Vorn::SceneNode
		{
		public:
			explicit TexturedBackgroundPass(MainMenu* owner);
			~TexturedBackgroundPass() override;

			/** Makes the target, its viewport, camera and tile commands the first time; chooses the output program; appends the viewport to the chain. */
			void Initialize();
			/** Draws the tile layer into the target, then leaves the chain once it has drawn twice. */
			bool OnDraw(Vorn::RenderQueue& renderQueue) override;

			Vorn::Texture* GetTarget() const noexcept
			{
				return _target.get();
			}
			Vorn::Viewport* GetViewport() const noexcept
			{
				return _viewport.get();
			}
			Vorn::RenderCommand& GetOutputCommand() noexcept
			{
				return _outputCommand;
			}
			/**
				Sets what the output program needs besides the instance block: the view, the scroll and the
				horizon. Looked up by name every frame: a lookup is what tells the material that a value may
				have changed, so that it is uploaded with the next draw.
			*/
			void SetOutputUniforms(Vorn::Vector2f viewSize, Vorn::Vector2f shift, const Vorn::Colorf& horizon);

		private:
			MainMenu* _owner;
			std::unique_ptr<Vorn::Texture> _target;
			std::unique_ptr<Vorn::Viewport> _viewport;
			std::unique_ptr<Vorn::Camera> _camera;
			/** One per tile of the layer. */
			Haxel::Containers::SmallVector<std::unique_ptr<Vorn::RenderCommand>, 0> _renderCommands;
			Vorn::RenderCommand _outputCommand;
			/** The output program's own uniforms, looked up when the program is chosen. */
			bool _alreadyDrawn;
		};

		/** `afterIntro`: the intro just ended; the menu starts under a white cover that fades out. */
		MainMenu(IRootController* root, bool afterIntro);
		~MainMenu() override;

		using IScreenHandler::As;

		/** Returns to the first section (the begin section) and shows it again; nothing when only it is shown. */
		void Reset();

		// The screen.
		Vorn::Vector2i GetViewSize() override;
		void OnBeginFrame() override;
		void OnInitializeViewport(std::int32_t width, std::int32_t height) override;
		void OnKeyPressed(const Vorn::KeyboardEvent& event) override;
		void OnKeyReleased(const Vorn::KeyboardEvent& event) override;
		void OnTextInput(const Vorn::TextInputEvent& event) override;
		void OnTouchEvent(const Vorn::TouchEvent& event) override;

		// The container.
		void ChangeLevel(LevelInitialization&& levelInit) override;
		bool HasResumableState() override;
		void ResumeSavedState() override;
		void ConnectToServer(Haxel::Containers::StringView address, std::uint16_t port) override;
		bool CreateServer(Zelk2::Multiplayer::ServerInitialization&& serverInit) override;
		void ApplyPreferencesChanged(ChangedPreferencesType type) override;
		/** The container's text with shadow, flying in from wide offsets while the opening animation runs. */
		void DrawStringShadow(Haxel::Containers::StringView text, std::int32_t& charOffset, float x, float y, std::uint16_t z, Alignment alignment,
			const Vorn::Colorf& color, float scale = 1.0f, float angleOffset = 0.0f, float varianceX = 4.0f, float varianceY = 4.0f, float speed = 0.4f,
			float charSpacing = 1.0f, float lineSpacing = 1.0f) override;
		/** Destroys every section and shows a new begin section. */
		void ResetSections() override;
		Rendering::UpscaleRenderPassWithLayers* GetUpscalePass() override;
		const Vorn::BitArray& GetPressedKeys() override;

		/** Starts the menu music anew: a bonus track with the reforged look, else (or when that is missing) the menu track. */
		void PlayMenuMusic();

		IRootController* GetRootController() const noexcept
		{
			return _rootController;
		}
		BackgroundTheme GetTheme() const noexcept
		{
			return _theme;
		}
		const Tiles::TileMapLayer& GetTileLayer() const noexcept
		{
			return _tileLayer;
		}
		const Tiles::TileSet* GetTileSet() const noexcept
		{
			return _tileSet.get();
		}
		/** 1 under the full white cover, 0 once it is gone. */
		float GetTransitionWhite() const noexcept
		{
			return _transitionWhite;
		}
		/** 0 at the start of the opening animation, 1 at its end. */
		float GetLogoTransition() const noexcept
		{
			return _logoTransition;
		}
		Vorn::Vector2f GetTexturedBackgroundPos() const noexcept
		{
			return _texturedBackgroundPos;
		}
		Vorn::AudioStreamPlayer* GetMusic() const noexcept
		{
			return _music.get();
		}
		std::int32_t GetMusicStartDelay() const noexcept
		{
			return _musicStartDelay;
		}
		const Haxel::Containers::SmallVector<Tiles::DestructibleDebris, 0>& GetSnowParticles() const noexcept
		{
			return _snowParticles;
		}
		TexturedBackgroundPass& GetTexturedBackgroundPass() noexcept
		{
			return _texturedBackgroundPass;
		}
		Resources::Metadata* GetMetadata() const noexcept
		{
			return _metadata;
		}

		/** The version line: the program's version, and the newer one the update check found (form feeds dropped) when it differs. */
		static Haxel::Containers::String FormatVersionText(Haxel::Containers::StringView newestVersion);
		/** The row starts of the 8 × 8 tile block of `theme`; null for None. */
		static const std::uint16_t* GetThemeRowStarts(BackgroundTheme theme) noexcept;
		/** The textured background's horizon colour for `theme`: light blue without stars for Easter, near black with stars else. */
		static Vorn::Colorf GetHorizonColor(BackgroundTheme theme) noexcept;

		/** Spawns this frame's snowflakes (`timeMult` the frame's time factor). */
		void SpawnSnow(float timeMult);
		/** Moves, fades and removes the snowflakes. */
		void AdvanceSnow(float timeMult);

	protected:
		/**
			The main canvas (canvas 0) draws the background, the title and the version line under the
			sections; the overlay canvas (canvas 2) the snow and the white cover over them.
		*/
		void DrawCanvasLayer(Canvas& canvas, std::int32_t layer) override;

	private:
		IRootController* _rootController;
		TexturedBackgroundPass _texturedBackgroundPass;
		Rendering::UpscaleRenderPassWithLayers _upscalePass;
		std::unique_ptr<Tiles::TileSet> _tileSet;
		Tiles::TileMapLayer _tileLayer;
		Vorn::Vector2f _texturedBackgroundPos;
		float _texturedBackgroundPhase;
		BackgroundTheme _theme;
		float _transitionWhite;
		float _logoTransition;
		std::unique_ptr<Vorn::AudioStreamPlayer> _music;
		std::int32_t _musicStartDelay;
		Haxel::Containers::SmallVector<Tiles::DestructibleDebris, 0> _snowParticles;
		Vorn::BitArray _pressedKeys;
		/** The version line, made again only when the newest version changes. */
		Haxel::Containers::String _versionText;
		Haxel::Containers::String _versionTextSource;
		bool _hasVersionText;

		/** Requests the theme's tile set, the seasonal one first; restores the default palette when none loads. */
		void ChooseTheme();
		/** Fills the 8 × 8 layer with the theme's block of tiles. */
		void FillTileLayer();
		/** Cuts the clipped layer to the current section's rectangle. */
		void ApplyCurrentClipRectangle();
		/** Background, pattern layers, title and version line of the main canvas. */
		void DrawBackground(Canvas* canvas);
		void DrawPatternLayers(Canvas* canvas);
		void DrawTitle(Canvas* canvas);
		void DrawSnow(Canvas* canvas);
	};
}
