#pragma once

// The pause menu of a running level: a menu container whose first section is the in-game begin
// section, drawn over the level's own picture. Sections that behave differently inside a level ask
// their container's type query for it and read the level through it.

#include "Vorn/Base/BitArray.h"
#include "Vorn/Primitives/Vector2.h"
#include "Zelk2/UI/Menu/Core/MenuContainerBase.h"

#include <cstdint>
#include <memory>

namespace Vorn
{
	struct KeyboardEvent;
	struct TouchEvent;
}

namespace Zelk2
{
	class LevelHandler;
}

namespace Zelk2::UI::Menu
{
	/**
		The menu container a level opens when it pauses: made by the level's PauseGame() with
		std::make_shared and released by its ResumeGame(). Its three canvases hang under the nodes of
		the level's active upscale pass; the main canvas's update step does the container's frame
		work, so the menu lives on to the end of that step even when a section resumed the level
		meanwhile. Main thread.
	*/
	class InGameMenu : public MenuContainerBase, public std::enable_shared_from_this<InGameMenu>
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0x041BA58E02030231ull, MenuContainerBase)

		/** The bottom-left line beside the version. */
		static constexpr Haxel::Containers::StringView NoticeText = "Game paused";
		/**
			Menu and Fire held in this and in the previous frame: the press that opened the menu does not
			close it, and neither does a fire button (or jump) the player still holds, which would resume at once.
		*/
		static constexpr std::uint32_t HeldAtStart = 0x02200220u;

		/**
			`levelHandler` may be null (a menu without a level, as tests use it): the canvases are then
			made but hang nowhere, and the stack stays empty.
		*/
		explicit InGameMenu(LevelHandler* levelHandler);
		~InGameMenu() override;

		/** The paused level. */
		LevelHandler* GetLevelHandler() const noexcept
		{
			return _levelHandler;
		}

		/**
			The level's views were laid out again: the canvases go under the new pass's nodes, the content
			bounds follow its view size and the current section's clip rectangle is set again.
		*/
		void OnInitializeViewport(std::int32_t width, std::int32_t height);
		// Input the level hands on while the menu is open: to the current section.
		void OnKeyPressed(const Vorn::KeyboardEvent& event);
		void OnKeyReleased(const Vorn::KeyboardEvent& event);
		/** Also starts the touch timer. */
		void OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize);

		/** Null when "UI/MainMenu" could not be loaded; the menu then shows no section. */
		Resources::Metadata* GetMetadata() const noexcept
		{
			return _metadata;
		}
		/** The two menu fonts; null in a run without graphics or without the metadata. */
		Font* GetSmallFont() const noexcept
		{
			return _smallFont;
		}
		Font* GetMediumFont() const noexcept
		{
			return _mediumFont;
		}
		/** Frames the touch timer still runs. */
		float GetTouchIdleTime() const noexcept
		{
			return _touchTime;
		}

		// Requests to the owner: the level's root controller where one exists.
		void ChangeLevel(LevelInitialization&& levelInit) override;
		bool HasResumableState() override;
		void ResumeSavedState() override;
		void ConnectToServer(Haxel::Containers::StringView address, std::uint16_t port) override;
		bool CreateServer(Zelk2::Multiplayer::ServerInitialization&& serverInit) override;
		void ApplyPreferencesChanged(ChangedPreferencesType type) override;
		/** The main canvas's view size, which its draw step takes from the level. */
		Vorn::Vector2i GetViewSize() override;
		Rendering::UpscaleRenderPassWithLayers* GetUpscalePass() override;
		/** Finishes a running transition, destroys every section and shows a new in-game begin section. */
		void ResetSections() override;
		/** The level's held keys. */
		const Vorn::BitArray& GetPressedKeys() override;

		/** The level's dimmed views, the split-screen dividers, the touch back hint, the logo and title, version and notice. */
		void DrawOverlayAndTitle(Canvas* canvas);

	protected:
		LevelHandler* _levelHandler;

		/** The level's render size; the last one seen when there is no level. */
		Vorn::Vector2i GetCanvasViewSize() override;
		/** The main layer draws the overlay and title under the sections. */
		void DrawCanvasLayer(Canvas& canvas, std::int32_t layer) override;
		/** The menu's frame: UpdateFrame(), and the Menu action resumes the level when no section could. */
		void OnMainCanvasUpdate(float timeMult) override;

	private:
		/** The keys of a menu without a level: none held. */
		Vorn::BitArray _noKeys;
	};
}
