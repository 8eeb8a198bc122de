#include "Zelk2/UI/HUD.h"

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

	void HUD::ShowCoins(std::int32_t count)
	{
		_coins = count;
		_coinsTime = 0.0f;
	}

	void HUD::ShowGems(std::uint8_t gemType, std::int32_t count)
	{
		_gemType = gemType;
		_gems = count;
		_gemsTime = 0.0f;
	}
}
