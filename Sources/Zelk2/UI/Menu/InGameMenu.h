#pragma once

// The pause menu of a running level. Sections that behave differently inside a level ask their
// container's type query for it, and read the level through it. In this least form it hangs its
// three canvases under the level's active upscale pass, loads the menu's metadata and fonts, plays
// the menu's opening sound and takes the keys while it is open; the Menu action closes it and the
// level resumes. Its sections come with the menus' own work.

#include "Vorn/Base/BitArray.h"
#include "Vorn/Primitives/Vector2.h"
#include "Zelk2/UI/Menu/MenuContainerBase.h"

#include <cstdint>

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
		std::make_shared and released by its ResumeGame(). Main thread.
	*/
	class InGameMenu : public MenuContainerBase
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0x6F0C2B9E4A1D7E35ull, MenuContainerBase)

		/** `root` may be null (a menu without a level, as tests use it): it then shows nothing and never closes itself. */
		explicit InGameMenu(LevelHandler* root);
		~InGameMenu() override;

		/** The paused level. */
		LevelHandler* GetLevelHandler() const noexcept
		{
			return _root;
		}

		/** The level's views were laid out again: the canvases go under the new pass. */
		void OnInitializeViewport(std::int32_t width, std::int32_t height);
		/** The Menu action's key (Escape, or the first player's binding) closes the menu. */
		void OnKeyPressed(const Vorn::KeyboardEvent& event);
		void OnKeyReleased(const Vorn::KeyboardEvent& event);
		void OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize);

		/** Null when "UI/MainMenu" could not be loaded; the menu then shows nothing. */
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
		/** Frames the touch controls stay hidden after a touch. */
		float GetTouchIdleTime() const noexcept
		{
			return _touchTime;
		}

		// Requests to the owner: the level's root controller where one exists.
		void ChangeLevel(LevelInitialization&& levelInit) override;
		bool HasResumableState() override;
		void ResumeSavedState() override;
		void ConnectToServer(Haxel::Containers::StringView address, std::uint16_t port) override;
		bool CreateServer(Multiplayer::ServerInitialization&& serverInit) override;
		void ApplyPreferencesChanged(ChangedPreferencesType type) override;
		Vorn::Vector2i GetViewSize() override;
		Rendering::UpscaleRenderPassWithLayers* GetUpscalePass() override;
		void ResetSections() override;
		const Vorn::BitArray& GetPressedKeys() override;

	protected:
		LevelHandler* _root;

	private:
		/** Puts the canvases under the level's active upscale pass and takes its view size. */
		void AttachCanvases();

		Vorn::Vector2i _viewSize;
		Vorn::BitArray _pressedKeys;
	};
}
