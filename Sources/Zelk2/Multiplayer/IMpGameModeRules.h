#pragma once

// The rules object of a game mode, owned by the multiplayer level, which it reads through
// IMpLevelHandlerView. Its least form: the game-mode rules replace it and CreateGameModeRules() in
// place.

#include "Zelk2/Multiplayer/ProtocolTables.h"

#include <cstdint>
#include <memory>

namespace Zelk2::Actors
{
	class ActorBase;
}

namespace Zelk2::Multiplayer
{
	class IMpLevelHandlerView;

	/** What a level's exit does in a game mode. */
	enum class LevelExitAction : std::uint8_t
	{
		Ignore = 0,
		ChangeLevel = 1,
		EndRound = 2,
		ReturnToStart = 3,
	};

	class IMpGameModeRules
	{
	public:
		virtual ~IMpGameModeRules() = default;

		/** What the exit that `initiator` reached does. Its least form changes the level, as a single-player exit does. */
		virtual LevelExitAction GetLevelExitAction(IMpLevelHandlerView& view, Actors::ActorBase* initiator)
		{
			static_cast<void>(view);
			static_cast<void>(initiator);
			return LevelExitAction::ChangeLevel;
		}
	};

	/** The rules of `mode`; null for no game mode. Its least form gives every mode the plain rules above. */
	inline std::unique_ptr<IMpGameModeRules> CreateGameModeRules(MpGameMode mode)
	{
		return (mode != MpGameMode::None ? std::make_unique<IMpGameModeRules>() : nullptr);
	}
}
