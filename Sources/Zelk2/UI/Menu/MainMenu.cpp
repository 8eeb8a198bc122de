/*
 * Connects the menu's section stack to the root controller: key events update the held-key array
 * and are then forwarded, while requests to change level, resume, connect or host go straight to
 * the controller. Those requests use the controller without a null check, so it must be non-null
 * and outlive the menu.
 */
#include "Zelk2/UI/Menu/MainMenu.h"

#include "Zelk2/IRootController.h"
#include "Zelk2/LevelInitialization.h"
#include "Zelk2/Multiplayer/NetworkManager.h"

#include <utility>

namespace Zelk2::UI::Menu
{
	namespace
	{
		/** Engine key codes stay below this, so that a key array of this many bits holds them all. */
		constexpr std::uint64_t KeyBits = 228;
	}

	MainMenu::MainMenu(IRootController* root, bool afterIntro) : _root(root), _afterIntro(afterIntro), _resetCount(0), _pressedKeys(KeyBits) {}

	MainMenu::~MainMenu() = default;

	void MainMenu::Reset()
	{
		// Emptied through ClearSections(); the counter then tells how often this has happened.
		ResetSections();
		_resetCount++;
	}

	void MainMenu::OnKeyPressed(const Vorn::KeyboardEvent& event)
	{
		// The bit is set before forwarding, so that whatever handles the event already sees the
		// key as held.
		_pressedKeys.set(std::uint64_t(event.sym), true);
		ForwardKeyPressed(event);
	}

	void MainMenu::OnKeyReleased(const Vorn::KeyboardEvent& event)
	{
		_pressedKeys.set(std::uint64_t(event.sym), false);
		ForwardKeyReleased(event);
	}

	void MainMenu::ChangeLevel(LevelInitialization&& levelInit)
	{
		_root->ChangeLevel(std::move(levelInit));
	}

	bool MainMenu::HasResumableState()
	{
		return _root->HasResumableState();
	}

	void MainMenu::ResumeSavedState()
	{
		_root->ResumeSavedState();
	}

	void MainMenu::ConnectToServer(Haxel::Containers::StringView address, std::uint16_t port)
	{
		_root->ConnectToServer(address, port, {});
	}

	bool MainMenu::CreateServer(Multiplayer::ServerInitialization&& serverInit)
	{
		return _root->CreateServer(std::move(serverInit));
	}

	void MainMenu::ApplyPreferencesChanged(ChangedPreferencesType type)
	{
		ApplyCommonPreferencesChanged(type);
	}

	Vorn::Vector2i MainMenu::GetViewSize()
	{
		return {};
	}

	Rendering::UpscaleRenderPassWithLayers* MainMenu::GetUpscalePass()
	{
		// Callers must handle null, as this menu has no upscale pass.
		return nullptr;
	}

	void MainMenu::ResetSections()
	{
		ClearSections();
	}

	const Vorn::BitArray& MainMenu::GetPressedKeys()
	{
		return _pressedKeys;
	}
}
