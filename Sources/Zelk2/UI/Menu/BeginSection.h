#pragma once

#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Vorn/Base/TypeId.h"
#include "Zelk2/UI/Menu/Core/MenuSection.h"

#include <cstdint>

namespace Zelk2::UI::Menu
{
	/**
		The first section of the main menu: "Continue", "Play Story", "Play Multiplayer",
		"Highscores", "Options", "About" and "Quit", from which every other part of the menu is
		reached. Without converted content it leaves out what needs it, shows where the legacy game's
		files are expected, and its first entry opens that folder. "Continue" closes the view with a
		shrinking circle and then resumes the saved game, once. Main thread.
	*/
	class BeginSection : public MenuSection
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0x6F2A5C83D10B9E47ull, MenuSection)

		enum class ItemType : std::int32_t
		{
			Continue = 0,
			PlayStory = 1,
			PlayMultiplayer = 2,
			Highscores = 3,
			Options = 4,
			About = 5,
			Quit = 6,
		};

		/** One entry: what it does, its translated caption and its centre as last drawn (for touch). */
		struct Item
		{
			ItemType Type = ItemType::Continue;
			Haxel::Containers::String Caption;
			float Y = 0.0f;
		};

		BeginSection();
		~BeginSection() override;

		/** Builds the entries for the content state and the resume file; keeps the selection where it can. */
		void OnShow(IMenuContainer* root) override;
		void OnUpdate(float timeMult) override;
		void OnDraw(Canvas* canvas) override;
		/** The closing circle of "Continue". */
		void OnDrawOverlay(Canvas* canvas) override;
		void OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize) override;

		/** `path` with the home folder `home` (ending with "/" or not) shown as "~"; unchanged when it lies elsewhere or `home` is empty. */
		static Haxel::Containers::String ShortenHomePath(Haxel::Containers::StringView path, Haxel::Containers::StringView home);

		const Haxel::Containers::SmallVectorImpl<Item>& GetItems() const noexcept
		{
			return _items;
		}
		std::int32_t GetSelectedIndex() const noexcept
		{
			return _selectedIndex;
		}
		bool IsPlayable() const noexcept
		{
			return _isPlayable;
		}
		Haxel::Containers::StringView GetSourcePath() const noexcept
		{
			return _sourcePath;
		}
		/** "Continue" was chosen: the view closes and every input is ignored. */
		bool IsStarting() const noexcept
		{
			return _shouldStart;
		}

	private:
		Haxel::Containers::SmallVector<Item, 7> _items;
		std::int32_t _selectedIndex;
		/** 0 to 1: the selected entry's pop-in. */
		float _animation;
		/** The closing circle, 1 to 0, while "Continue" runs. */
		float _transitionTime;
		bool _isPlayable;
		bool _shouldStart;
		bool _alreadyStarted;
		/** The legacy data folder as the notice shows it. */
		Haxel::Containers::String _sourcePath;

		/** Performs the selected entry. */
		void ExecuteSelected();
		/** Selects `index` with the navigation sound at `gain`. */
		void Select(std::int32_t index, float gain);
		/** The absolute legacy data folder; empty when it does not exist. */
		static Haxel::Containers::String AbsoluteSourcePath();
	};
}
