#pragma once

// The rules object of a game mode, owned by the multiplayer level, which it reads through
// IMpLevelHandlerView. Its least form: the game-mode rules replace it and CreateGameModeRules() in
// place.

#include "Zelk2/Multiplayer/ProtocolTables.h"

#include <memory>

namespace Zelk2::Multiplayer
{
	class IMpGameModeRules
	{
	public:
		virtual ~IMpGameModeRules() = default;
	};

	/** The rules of `mode`; null for no game mode. Its least form has rules for none yet. */
	inline std::unique_ptr<IMpGameModeRules> CreateGameModeRules(MpGameMode mode)
	{
		static_cast<void>(mode);
		return nullptr;
	}
}
