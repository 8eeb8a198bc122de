#pragma once

namespace Zelk2
{
	/** The in-memory state of a level that the player left, kept to restore it on return. */
	class LevelStateSnapshot
	{
	public:
		virtual ~LevelStateSnapshot() = default;
	};
}
