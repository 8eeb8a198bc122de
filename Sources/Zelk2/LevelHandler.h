#pragma once

// The single-player level screen, as the root controller reaches it. This is its least form: it
// checks that the level file is there, draws nothing, and leaves for the main menu when Escape is
// pressed. The level world replaces the body.

#include "Shared/Containers/String.h"
#include "Shared/IO/Stream.h"
#include "Vorn/Base/TypeId.h"
#include "Zelk2/IScreenHandler.h"
#include "Zelk2/LevelInitialization.h"

#include <cstdint>

namespace Zelk2
{
	class IRootController;

	/** The in-memory state of a level that the player left, kept to restore it on return. */
	class LevelStateSnapshot
	{
	public:
		virtual ~LevelStateSnapshot() = default;
	};

	class LevelHandler : public IScreenHandler
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0x4384C30DD733BEA4ull, IScreenHandler)
		/** The longest level name the resume file's level part is trusted with. */
		static constexpr std::uint32_t MaxResumedNameLength = 1024;

		explicit LevelHandler(IRootController* root);
		~LevelHandler() override;

		void OnKeyPressed(const Vorn::KeyboardEvent& event) override;

		/** Starts the level named by `levelInit.LevelName`; false, logged, when it cannot be loaded. */
		virtual bool Initialize(LevelInitialization& levelInit);
		/** Restores a level from the level part of the resume file. */
		virtual bool Initialize(Haxel::IO::Stream& src, std::uint16_t version);
		/** Writes the level part of the resume file; false when the level cannot be saved. */
		virtual bool SerializeResumableToStream(Haxel::IO::Stream& dest);
		/** True for a single-player level. */
		virtual bool IsLocalSession() const;

		Haxel::Containers::StringView GetLevelName() const noexcept { return _levelName; }

		/** True when "Episodes/<levelName>.qzl" is a content file. */
		static bool LevelFileExists(Haxel::Containers::StringView levelName);

	protected:
		IRootController* _root;
		Haxel::Containers::String _levelName;
	};
}
