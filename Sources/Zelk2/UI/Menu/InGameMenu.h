#pragma once

// The pause menu of a level. This is its least form: it hangs its three canvases under the level's
// active upscale pass, loads the menu's metadata and fonts, plays the menu's opening sound and takes
// the keys while it is open; the Menu action closes it and the level resumes. Its sections come with
// the menus' own work.

#include "Shared/Containers/SmallVector.h"
#include "Vorn/Primitives/Vector2.h"
#include "Zelk2/UI/Canvas.h"

#include <memory>

namespace Vorn
{
	class AudioBufferPlayer;
	struct KeyboardEvent;
	struct TouchEvent;
}

namespace Zelk2
{
	class LevelHandler;
}

namespace Zelk2::Resources
{
	struct Metadata;
}

namespace Zelk2::UI
{
	class Font;
}

namespace Zelk2::UI::Menu
{
	/** Made by the level's PauseGame() with std::make_shared and released by its ResumeGame(). Main thread. */
	class InGameMenu
	{
	public:
		/** Frames the touch controls stay hidden after a touch. */
		static constexpr float TouchIdleFrames = 1200.0f;

		explicit InGameMenu(LevelHandler* root);
		~InGameMenu();

		InGameMenu(const InGameMenu&) = delete;
		InGameMenu& operator=(const InGameMenu&) = delete;

		/** The level's views were laid out again: the canvases go under the new pass. */
		void OnInitializeViewport(std::int32_t width, std::int32_t height);
		/** The Menu action's key (Escape, or the first player's binding) closes the menu. */
		void OnKeyPressed(const Vorn::KeyboardEvent& event);
		void OnKeyReleased(const Vorn::KeyboardEvent& event);
		void OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize);

		Vorn::Vector2i GetViewSize() const noexcept
		{
			return _viewSize;
		}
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
		float GetTouchIdleTime() const noexcept
		{
			return _touchIdleTime;
		}
		/** The canvas of `index`: 0 the main canvas, 1 the clipped one, 2 the overlay. */
		Canvas* GetCanvas(std::int32_t index) const noexcept
		{
			return _canvases[index].get();
		}

	private:
		/** Puts the canvases under the level's active upscale pass and takes its view size. */
		void AttachCanvases();
		/** Plays the menu sound `identifier` of the metadata, if it has one. */
		void PlaySfx(Haxel::Containers::StringView identifier, float gain);

		LevelHandler* _root;
		std::unique_ptr<Canvas> _canvases[3];
		Vorn::Vector2i _viewSize;
		Resources::Metadata* _metadata;
		Font* _smallFont;
		Font* _mediumFont;
		float _touchIdleTime;
		Haxel::Containers::SmallVector<std::shared_ptr<Vorn::AudioBufferPlayer>, 2> _playingSounds;
	};
}
