#pragma once

// The rules object of a game mode, owned by the multiplayer level. Its least form: the game-mode
// rules replace it in place.

namespace Zelk2::Multiplayer
{
	class IMpGameModeRules
	{
	public:
		virtual ~IMpGameModeRules() = default;
	};
}
