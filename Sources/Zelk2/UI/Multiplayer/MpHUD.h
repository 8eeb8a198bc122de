#pragma once

// The HUD of a multiplayer level. Its least form is the single-player HUD that also keeps the start
// countdown it was asked to show; the multiplayer HUD's own drawing replaces it in place.

#include "Shared/Containers/SmallVector.h"
#include "Zelk2/UI/HUD.h"

#include <cstdint>

namespace Zelk2::UI::Multiplayer
{
	class MpHUD : public HUD
	{
	public:
		explicit MpHUD(LevelHandler* levelHandler);

		/** Shows `n` (3, 2 or 1) of the start countdown, or "Go!" for 0. */
		void ShowCountdown(std::int32_t n);

		/** The countdown values shown, oldest first. */
		const Haxel::Containers::SmallVectorImpl<std::int32_t>& GetShownCountdown() const noexcept
		{
			return _shownCountdown;
		}

	private:
		Haxel::Containers::SmallVector<std::int32_t, 8> _shownCountdown;
	};
}
