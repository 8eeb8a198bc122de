#pragma once

#include "Shared/Containers/Function.h"
#include "Shared/Containers/StringView.h"
#include "Zelk2/Compatibility/ConversionProgress.h"

#include <cstdint>
#include <memory>

namespace Zelk2
{
	class LevelInitialization;

	namespace Multiplayer
	{
		struct ServerInitialization;
	}

	/** The state flags the root controller raises (GetStateFlags()); none is ever cleared. */
	namespace RootControllerFlags
	{
		enum : std::uint32_t
		{
			None = 0,
			/** Initialisation has begun. */
			Initialized = 0x01,
			/** The content cache check has ended, whatever its outcome. */
			IsVerified = 0x02,
			/** The cache check found usable content. */
			IsPlayable = 0x04,
		};
	}

	/**
		What screens and menus see of the root controller. The two posting operations may be called
		from any thread; everything else is called on the main thread.
	*/
	class IRootController
	{
	public:
		virtual ~IRootController() = default;

		/** Runs `callback` on the main thread at the start of the next frame. Any thread. */
		virtual void InvokeAsync(Haxel::Containers::Function<void()>&& callback) = 0;
		/** As InvokeAsync(), but the callback is dropped when `owner` is gone by then. Any thread. */
		virtual void InvokeAsyncWithOwner(std::weak_ptr<void>&& owner, Haxel::Containers::Function<void()>&& callback) = 0;
		/** Shows the main menu at the next frame. Any thread. */
		virtual void GoToMainMenu(bool afterIntro) = 0;
		/** Carries out the level change at the next frame. Any thread. */
		virtual void ChangeLevel(LevelInitialization&& levelInit) = 0;
		virtual bool HasResumableState() = 0;
		virtual void ResumeSavedState() = 0;
		virtual bool SaveCurrentStateIfAny() = 0;
		/** Applies the current screen's cursor wish. */
		virtual void RefreshCursorMode() = 0;
		virtual void ConnectToServer(Haxel::Containers::StringView address, std::uint16_t port, Haxel::Containers::StringView password) = 0;
		virtual bool CreateServer(Multiplayer::ServerInitialization&& serverInit) = 0;
		/** RootControllerFlags. */
		virtual std::uint32_t GetStateFlags() const = 0;
		/** The newer version the update check found; empty when none. */
		virtual Haxel::Containers::StringView GetNewestVersion() const = 0;
		/** The conversion's progress 0 to 1; -1 when no conversion runs. */
		virtual float GetConversionProgress() const = 0;
		/** Rebuilds the converted content cache; called on a worker thread by the menus. */
		virtual void RefreshCacheLevels(bool recreate, Compatibility::ConversionProgress progress) = 0;
	};
}
