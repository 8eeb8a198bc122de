#include "Zelk2/UI/HUD.h"

#include <algorithm>

namespace Zelk2::UI
{
	HUD::HUD(LevelHandler* levelHandler)
		: _levelHandler(levelHandler), _levelTransition(LevelTransition::None), _levelTransitionTime(0.0f), _levelTextTime(-1.0f), _coins(0), _gems(0),
		  _gemType(0), _coinsTime(-1.0f), _gemsTime(-1.0f)
	{
	}

	HUD::~HUD() = default;

	void HUD::BeginLevelTransition(LevelTransition state, float time)
	{
		_levelTransition = state;
		_levelTransitionTime = time;
	}

	void HUD::ShowLevelText(Haxel::Containers::StringView text)
	{
		_levelText = text;
		_levelTextTime = 0.0f;
	}

	namespace
	{
		/** A counter's show timer from the frames it shows fully to the frame it starts to hide. */
		constexpr float CounterShowFrames = 60.0f;
		constexpr float CounterHideFrames = 180.0f;

		/** A counter that changed: shown again, kept in its full-view phase. */
		void showCounter(float& time)
		{
			time = std::clamp(time, 0.0f, CounterShowFrames);
		}

		/** The other counter, when shown, makes room: it starts hiding, or is hidden at once when it already was. */
		void hideCounter(float& time)
		{
			if (time >= 0.0f) {
				time = (time > CounterHideFrames ? -1.0f : CounterHideFrames);
			}
		}
	}

	void HUD::ShowCoins(std::int32_t count)
	{
		_coins = count;
		showCounter(_coinsTime);
		hideCounter(_gemsTime);
	}

	void HUD::ShowGems(std::uint8_t gemType, std::int32_t count)
	{
		_gemType = gemType;
		_gems = count;
		showCounter(_gemsTime);
		hideCounter(_coinsTime);
	}

	std::int32_t HUD::GetWeaponWheelState(std::int32_t playerIndex) const noexcept
	{
		static_cast<void>(playerIndex);
		return 0;
	}

	float HUD::GetWeaponWheelAnimation(std::int32_t playerIndex) const noexcept
	{
		static_cast<void>(playerIndex);
		return 0.0f;
	}

	void HUD::HandleTouchEvent(const Vorn::TouchEvent& event, std::uint32_t& overrideActions, Vorn::Vector2f& overrideJoystick)
	{
		static_cast<void>(event);
		static_cast<void>(overrideActions);
		static_cast<void>(overrideJoystick);
	}
}
