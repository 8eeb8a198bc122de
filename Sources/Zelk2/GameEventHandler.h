#pragma once

#include "Shared/Containers/StringView.h"
#include "Vorn/IAppEventHandler.h"
#include "Vorn/Input/IInputEventHandler.h"

#include <memory>

/**
	The game's root controller: it receives the application's lifecycle and every input event.
	Exactly one exists while the application runs; the application creates it through Create() at
	the start of start-up and destroys it at shutdown. Main thread only.

	For now it reads the preferences (command line, environment and configuration file) and
	configures the application from them (the window title, the shader cache, the frame pacing and
	the dedicated-server mode of "/server" or "--server"); the screens, the content and the levels
	build on it.
*/
class GameEventHandler : public Vorn::IAppEventHandler, public Vorn::IInputEventHandler
{
public:
	/** The frame limit of the dedicated server, which has no vertical sync to pace it. */
	static constexpr std::uint32_t DedicatedServerFrameLimit = 60;

	/** Makes the root controller and makes it the input handler; the application's CreateAppEventHandlerDelegate. */
	static std::unique_ptr<Vorn::IAppEventHandler> Create();

	~GameEventHandler() override;

	GameEventHandler(const GameEventHandler&) = delete;
	GameEventHandler& operator=(const GameEventHandler&) = delete;

	/** Reads the preferences and sets the title, the shader cache and the frame pacing; no graphics and no audio for the dedicated server. */
	void OnPreInitialize(Vorn::AppConfiguration& config) override;
	void OnInitialize() override;
	void OnBeginFrame() override;
	void OnEndFrame() override;
	void OnResizeWindow(int width, int height) override;
	void OnShutdown() override;
	void OnSuspend() override;
	void OnResume() override;

	/**
		Unpacks every file of the pak archive at `pakPath` into the folder `targetPath`, recreating
		its folder tree; the "/extract-pak" tool. Logs what it did and what failed. Item paths that are
		absolute or contain ".." are refused, so nothing is written outside `targetPath`.
	*/
	static void ExtractPakFile(Haxel::Containers::StringView pakPath, Haxel::Containers::StringView targetPath);

	/** True after OnPreInitialize() found "/server" or "--server". */
	bool IsDedicatedServer() const noexcept
	{
		return _isDedicatedServer;
	}

private:
	GameEventHandler();

	bool _isDedicatedServer = false;
};
