/*
 * Answers each call with a fixed value or by ignoring it, and holds no state, so calls can come in
 * any order and none affects a later one.
 */
#pragma once

// A root controller that does nothing, for a level made without the game's own: the least level only
// keeps it.

#include <Zelk2/IRootController.h>
#include <Zelk2/LevelInitialization.h>
#include <Zelk2/Multiplayer/ServerConfiguration.h>

namespace MultiplayerTesting
{
	class NullRootController : public Zelk2::IRootController
	{
	public:
		// The callback is neither run nor moved from, so work a level defers through here never
		// happens.
		void InvokeAsync(Haxel::Containers::Function<void()>&&) override {}
		void InvokeAsyncWithOwner(std::weak_ptr<void>&&, Haxel::Containers::Function<void()>&&) override {}
		void GoToMainMenu(bool) override {}
		void ChangeLevel(Zelk2::LevelInitialization&&) override {}
		// Agrees with SaveCurrentStateIfAny(), which keeps nothing, so ResumeSavedState() has
		// nothing to restore.
		bool HasResumableState() override { return false; }
		void ResumeSavedState() override {}
		bool SaveCurrentStateIfAny() override { return false; }
		void RefreshCursorMode() override {}
		void ConnectToServer(Haxel::Containers::StringView, std::uint16_t, Haxel::Containers::StringView) override {}
		// Reports failure without reading the initialization, whose contents stay with the caller.
		bool CreateServer(Zelk2::Multiplayer::ServerInitialization&&) override { return false; }
		std::uint32_t GetStateFlags() const override { return 0; }
		Haxel::Containers::StringView GetNewestVersion() const override { return {}; }
		float GetConversionProgress() const override { return -1.0f; }
		void RefreshCacheLevels(bool, Zelk2::Compatibility::ConversionProgress) override {}
	};
}
