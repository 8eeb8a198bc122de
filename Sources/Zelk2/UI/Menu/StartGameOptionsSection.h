#pragma once

#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Zelk2/UI/Menu/Core/MenuSection.h"

#include <cstdint>

namespace Zelk2
{
	class LevelInitialization;
}

namespace Zelk2::UI::Menu
{
	/**
		The last section before a single-player game starts: the rows "Character", "Difficulty" and
		"Start". Left and Right choose on the first two rows, Fire on "Start" starts the level,
		carrying the player's state over from the previous episode when there is one. It answers the
		type query as a plain section.

		This is its working least form: it is driven by keys, draws the rows without the portraits,
		and starts at once, without the closing wipe; the start-game options replace the body.
		Main thread.
	*/
	class StartGameOptionsSection : public MenuSection
	{
	public:
		/** The rows, top to bottom. */
		static constexpr std::int32_t CharacterRow = 0;
		static constexpr std::int32_t DifficultyRow = 1;
		static constexpr std::int32_t StartRow = 2;

		/** `levelName` "episode/level"; `previousEpisodeName` the episode whose completion record is carried over, or empty. */
		StartGameOptionsSection(Haxel::Containers::StringView levelName, Haxel::Containers::StringView previousEpisodeName);
		~StartGameOptionsSection() override;

		/** Offers the third character only when the menu's content has it. */
		void OnShow(IMenuContainer* root) override;
		void OnUpdate(float timeMult) override;
		void OnDraw(Canvas* canvas) override;
		/** A first finger in the top band goes back. */
		void OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize) override;

		/** The level change the chosen options make: level, difficulty, character, and the previous episode's carried state. */
		LevelInitialization BuildLevelInitialization() const;

		Haxel::Containers::StringView GetLevelName() const noexcept
		{
			return _levelName;
		}
		std::int32_t GetFocusedRow() const noexcept
		{
			return _focusedRow;
		}
		std::int32_t GetCharacterCount() const noexcept
		{
			return _characterCount;
		}
		std::int32_t GetChosenCharacter() const noexcept
		{
			return _chosenCharacter;
		}
		std::int32_t GetChosenDifficulty() const noexcept
		{
			return _chosenDifficulty;
		}

	private:
		struct Row
		{
			Haxel::Containers::String Caption;
			float Y = 0.0f;
		};

		Haxel::Containers::String _levelName;
		Haxel::Containers::String _previousEpisodeName;
		Row _rows[3];
		std::int32_t _focusedRow;
		/** 2 or 3. */
		std::int32_t _characterCount;
		/** 0 to _characterCount - 1. */
		std::int32_t _chosenCharacter;
		/** 0 easy, 1 medium, 2 hard. */
		std::int32_t _chosenDifficulty;
		/** 0 to 1: the focused caption's pop-in. */
		float _captionAnimation;
		/** Start was confirmed: input is ignored. */
		bool _starting;

		/** Hands the level change to the container. */
		void Start();
	};
}
