#pragma once

// The level's heads-up display. This is its least form: the state the level sets (the level
// transition, the level text, the counters it shows), a closed weapon wheel and no touch buttons;
// drawing and touch controls come with the game's user interface.

#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Vorn/Primitives/Vector2.h"

#include <cstdint>

namespace Vorn
{
	struct TouchEvent;
}

namespace Zelk2
{
	class LevelHandler;
}

namespace Zelk2::UI
{
	/** Main thread; owned by the level. */
	class HUD
	{
	public:
		/** The level transition: its state and what its time means. */
		enum class LevelTransition : std::int32_t
		{
			None = 0,
			/** Time rises from 0 to 1 by 0.025 per frame, then the state becomes None. */
			FadeIn = 2,
			/** Time falls by 0.025 per frame. */
			FadeOut = 3,
			/** Time falls by the frame's time factor; at 0 the state becomes FadeOut with time 1. */
			Waiting = 4,
		};

		explicit HUD(LevelHandler* levelHandler);
		~HUD();

		HUD(const HUD&) = delete;
		HUD& operator=(const HUD&) = delete;

		/** Starts the level transition `state` at `time`. */
		void BeginLevelTransition(LevelTransition state, float time);
		LevelTransition GetLevelTransition() const noexcept
		{
			return _levelTransition;
		}
		float GetLevelTransitionTime() const noexcept
		{
			return _levelTransitionTime;
		}
		/** Replaces the level text and shows it from the start. */
		void ShowLevelText(Haxel::Containers::StringView text);
		Haxel::Containers::StringView GetLevelText() const noexcept
		{
			return _levelText;
		}
		/**
			Shows the coin counter at `count`: its show timer is kept within [0, 60] (a hidden counter
			starts from 0), and a shown gem counter goes to its hide phase.
		*/
		void ShowCoins(std::int32_t count);
		/** The same for the gem counter of `gemType`, sending a shown coin counter to its hide phase. */
		void ShowGems(std::uint8_t gemType, std::int32_t count);
		std::int32_t GetCoins() const noexcept
		{
			return _coins;
		}
		std::int32_t GetGems() const noexcept
		{
			return _gems;
		}
		std::uint8_t GetGemType() const noexcept
		{
			return _gemType;
		}
		/** Frames the counter has been shown; 180 and above it hides, below 0 it is hidden. */
		float GetCoinsTime() const noexcept
		{
			return _coinsTime;
		}
		float GetGemsTime() const noexcept
		{
			return _gemsTime;
		}

		/** The weapon wheel of player `playerIndex`: above 0 while it is open; the least form never opens. */
		std::int32_t GetWeaponWheelState(std::int32_t playerIndex) const noexcept;
		/** The weapon wheel's opening animation for player `playerIndex`, 0 to 20; the cameras read it. The least form never opens. */
		float GetWeaponWheelAnimation(std::int32_t playerIndex) const noexcept;
		/**
			Hit-tests the touch buttons and writes what they hold: the actions (bit per PlayerAction) and
			the joystick. The least form has no buttons and leaves both as they are.
		*/
		void HandleTouchEvent(const Vorn::TouchEvent& event, std::uint32_t& overrideActions, Vorn::Vector2f& overrideJoystick);

	private:
		/** The level the HUD shows; read once it draws. */
		[[maybe_unused]] LevelHandler* _levelHandler;
		LevelTransition _levelTransition;
		float _levelTransitionTime;
		Haxel::Containers::String _levelText;
		/** Frames the level text has been shown. */
		float _levelTextTime;
		std::int32_t _coins;
		std::int32_t _gems;
		std::uint8_t _gemType;
		/** Frames the coin or gem counter has been shown; below 0 while hidden. */
		float _coinsTime;
		float _gemsTime;
	};
}
