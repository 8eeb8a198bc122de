/*
 * Records the requested countdown values in order, beside the plain HUD.
 */
#include "Zelk2/UI/Multiplayer/MpHUD.h"

namespace Zelk2::UI::Multiplayer
{
	MpHUD::MpHUD(LevelHandler* levelHandler) : HUD(levelHandler) {}

	void MpHUD::ShowCountdown(std::int32_t n)
	{
		_shownCountdown.push_back(n);
	}
}
